/*
 * Puts three procedures that read purchase orders on the server. Each handler is wrapped in
 * InContext, so a connection in another context is refused before its parameters are read. Inside
 * the context, a handler turns the request's literals into arguments, asks the one OrderStore the
 * three share, and fills the reply: text in Data, or for KWYHL LIST a source in DataSource that
 * yields its lines when called. The store is built by the first call that needs it.
 */
#include "sim/order_procedures.h"

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "sim/order_store.h"
#include "sim/sim_server.h"

namespace kestrine::sim {
namespace {

// A parameter that is absent or of another type reads as an empty string, so a short request is
// not an error here. What empty means is up to the caller: a date refuses it, while a custom field
// code gives an empty piece.
std::string OptionalLiteral(const SimRequest& request, std::size_t index) {
    return index < request.Params.size() && request.Params[index].Type == kTypeLiteral
               ? request.Params[index].Value
               : std::string();
}

int DateParameter(const SimRequest& request, std::size_t index, const char* what) {
    const std::string text = OptionalLiteral(request, index);
    const std::optional<int> date = InternalDateNumber(text);
    if (!date) {
        // ProcedureTable::Dispatch turns a handler's exception into an M error with this text, so
        // the message names the procedure and the parameter at fault.
        throw std::invalid_argument(request.Procedure + ": the " + what + " '" + text +
                                    "' is not a date (seven digits CYYMMDD)");
    }
    return *date;
}

// The orders' tables are made on first use, in the data file the server opened.
class LazyOrderStore {
  public:
    explicit LazyOrderStore(SimServer& server) : server_(server) {}
    OrderStore& Get() {
        // When several threads call at once, one builds the store and the others wait for it. If
        // the constructor throws, the flag stays unset and the next call tries again.
        std::call_once(once_,
                       [this] { store_ = std::make_unique<OrderStore>(server_.Database()); });
        return *store_;
    }

  private:
    SimServer& server_;
    std::once_flag once_;
    std::unique_ptr<OrderStore> store_;
};

// Wraps a handler so that it answers only inside the orders' context.
SimServer::Procedure InContext(std::string name, SimServer::Procedure handler) {
    return [name = std::move(name), handler = std::move(handler)](SimConnection& connection,
                                                                  const SimRequest& request) {
        if (connection.SignOn().Context != kOrderContext) {
            SimReply refusal;
            refusal.SecuritySegment = "Remote procedure '" + name +
                                      "' is not available: the application context '" +
                                      kOrderContext + "' has not been created.";
            return refusal;
        }
        return handler(connection, request);
    };
}

}  // namespace

void RegisterOrderProcedures(SimServer& server) {
    // The handlers hold copies of this pointer, so the store outlives this function and is shared
    // by the three. It keeps a reference to the server, which must still exist when a handler
    // runs.
    auto store = std::make_shared<LazyOrderStore>(server);
    server.RegisterProcedure(
        "KWYHL LIST",
        InContext("KWYHL LIST",
                  [store](SimConnection&, const SimRequest& request) {
                      const int from = DateParameter(request, 0, "beginning date");
                      const int to = DateParameter(request, 1, "ending date");
                      const std::array<std::string, 3> codes = {OptionalLiteral(request, 2),
                                                                OptionalLiteral(request, 3),
                                                                OptionalLiteral(request, 4)};
                      SimReply reply;
                      reply.DataSource = store->Get().OrderLines(from, to, codes);
                      return reply;
                  }),
        SimAccess::SignedOn);
    server.RegisterProcedure(
        "KWYHL LIST X",
        InContext("KWYHL LIST X",
                  [store](SimConnection&, const SimRequest&) {
                      SimReply reply;
                      for (const SimCustomField& field : store->Get().CustomFields()) {
                          reply.Data += field.Name + "^" + field.Code + "\r\n";
                      }
                      return reply;
                  }),
        SimAccess::SignedOn);
    server.RegisterProcedure("KWYHL ITEM DET",
                             InContext("KWYHL ITEM DET",
                                       [store](SimConnection&, const SimRequest& request) {
                                           SimReply reply;
                                           reply.Data =
                                               store->Get().ItemLines(OptionalLiteral(request, 0));
                                           return reply;
                                       }),
                             SimAccess::SignedOn);
}

}  // namespace kestrine::sim
