#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_request.h"

namespace kestrine::sim {

class SimConnection;
class SimServer;
class UserStore;

// The broker and sign-on procedures over the data file's users:
//   "YQS SIGNON SETUP"    server name, volume, UCI, "", "", "0", domain name, production flag
//   "YQS INTRO MSG"       the introductory text lines
//   "YQS AV CODE"         a one-time application handle, or enciphered "access;verify": DUZ (or
//   "0"), give-up flag, expired flag,
//                         message, "0", count of message lines, message lines
//   "YQS GET USER INFO"   DUZ, name, standard name, division, title, service section,
//                         language, DTime, Mpix
//   "YQS DIVISION GET"    the count of divisions to choose from, then "n^name^id^default" each
//   "YQS DIVISION SET"    identifier: "1" when the user has that division, else "0"
//   "YQS CVC"             enciphered old^new^confirmation: "0", or "1" and the reason
//   "YQS AV HELP"         the verify-code help text
//   "ZNV CREATE CONTEXT"  enciphered context name: "1", or a refusal in the security segment
//   "ZNV GET BROKER INFO" the broker time-out in seconds
// The last two need a signed-on connection, as do the user's own data. Codes are deciphered
// only to be checked and are never kept, recorded or answered with.
void RegisterSignOnProcedures(SimServer& server);

// Signs the connection on as the user a token or handle was issued to; the validation reply.
SimReply AcceptToken(UserStore& users, SimConnection& connection, std::int64_t duz);

// Invalid validations one connection may make; the last one tells the client to give up.
inline constexpr int kMaxFailedValidations = 3;

// The texts a client may see.
inline constexpr const char* kInvalidCodesText = "Not a valid ACCESS CODE/VERIFY CODE pair.";
inline constexpr const char* kLockedOutText =
    "Too many invalid sign-on attempts: this connection may not try again.";
inline constexpr const char* kExpiredText = "Your verify code has expired and must be changed.";
inline constexpr const char* kNoAccessText = "does not have access to option";

}  // namespace kestrine::sim
