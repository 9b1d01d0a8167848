/*
 * Looks up and runs the procedure a request names. Dispatch deals with connect, disconnect and
 * unknown kinds itself; an rpc request goes through lookup, then the sign-on check, then the
 * handler, and the first step that fails decides the reply. The mutex guards the map alone, so
 * Register may be called while requests are served.
 */
#include "sim/procedure_table.h"

#include <exception>

namespace kestrine::sim {

void ProcedureTable::Register(const std::string& name, SimProcedure handler, SimAccess access) {
    std::lock_guard lock(mutex_);
    // A name registered again replaces the earlier handler and its access.
    procedures_[name] = Registered{std::move(handler), access};
}

SimReply ProcedureTable::Dispatch(SimConnection& state, const SimRequest& request,
                                  bool& close) const {
    SimReply reply;
    if (request.Kind == "connect") {
        if (request.Params.size() >= 1) {
            state.SetValue("ClientAddress", request.Params[0].Value);
        }
        if (request.Params.size() >= 3) {
            state.SetValue("ClientName", request.Params[2].Value);
        }
        reply.Data = "accept";
        return reply;
    }
    if (request.Kind == "disconnect") {
        close = true;
        return reply;
    }
    if (request.Kind != "rpc") {
        reply.Data =
            "\x18"
            "Unknown command '" +
            request.Procedure + "'";
        return reply;
    }
    // The entry is copied so that the handler runs without the lock: a slow one does not hold up
    // other requests, and replacing it meanwhile does not affect this call.
    Registered registered;
    {
        std::lock_guard lock(mutex_);
        const auto it = procedures_.find(request.Procedure);
        if (it != procedures_.end()) {
            registered = it->second;
        }
    }
    // An empty handler means the lookup found nothing, as Registered starts without one.
    if (!registered.Handler) {
        reply.Data =
            "\x18"
            "Remote procedure '" +
            request.Procedure + "' not found";
        return reply;
    }
    if (registered.Access == SimAccess::SignedOn && !state.SignOn().SignedOn()) {
        reply.SecuritySegment = "Not signed on: this connection must sign on before it may call '" +
                                request.Procedure + "'.";
        return reply;
    }
    try {
        return registered.Handler(state, request);
    } catch (const std::exception& e) {
        reply = SimReply{};
        reply.Data = std::string("\x18") + e.what();
        return reply;
    }
}

}  // namespace kestrine::sim
