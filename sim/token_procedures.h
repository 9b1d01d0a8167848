#pragma once

#include <cstdint>

#include "sim/sim_request.h"

namespace kestrine::sim {

class SimServer;

// The token and shared-context procedures over the server's token ledger:
//   "YQS ESSO VALIDATE"     global of 200-character pieces "0", "1", ...: an assertion the
//                           token service issued signs its user on, once (the reply of
//                           "YQS AV CODE"); any other gives "0"
//   "YQS IAM BIND USER"     SECID, application credential, optional ADUPN: recorded; "1" when
//                           the credential is the agreed one, else "0"
//   "YQS GET CCOW TOKEN"    a one-time application handle for the signed-on user, and the
//                           user's logon identifier value
//   "YQS CCOW VAULT PARAM"  the two pieces of the context manager's pass code
// All but the first need a signed-on connection.
void RegisterTokenProcedures(SimServer& server);

// The user a one-time application handle in parameter 0 was issued to (and forgets it); 0 when
// the parameter is no such handle.
std::int64_t RedeemAppHandle(SimServer& server, const SimRequest& request);

}  // namespace kestrine::sim
