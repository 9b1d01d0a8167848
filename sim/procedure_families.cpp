/*
 * Registers the procedure families on a server, one call per family.
 */
#include "sim/procedure_families.h"

#include "sim/builtin_procedures.h"
#include "sim/order_procedures.h"
#include "sim/record_procedures.h"
#include "sim/signon_procedures.h"
#include "sim/sim_server.h"
#include "sim/token_procedures.h"

namespace kestrine::sim {

void RegisterProcedureFamilies(SimServer& server, const SimOptions& options) {
    RegisterBuiltinProcedures(server);
    RegisterSignOnProcedures(server);
    RegisterOrderProcedures(server);
    RegisterRecordProcedures(server);
    RegisterTokenProcedures(server);
    // The admin procedures let a client change the server's behaviour, so they are registered only
    // on request.
    if (options.AdminProcedures) {
        RegisterAdminProcedures(server);
    }
}

}  // namespace kestrine::sim
