#pragma once

namespace kestrine::sim {

class SimServer;

// The purchasing procedures, served from the data file's orders under the context
// "KWYHL GUI" (a connection in any other context is refused in the security segment):
//   "KWYHL LIST"      literals beginning date, ending date (internal date text), and three
//                     custom field codes: one order line per order dated in the range, streamed
//   "KWYHL LIST X"    the custom fields, "name^code" each
//   "KWYHL ITEM DET"  literal order entry number: its item lines, or "No Data", or
//                     "MORE THAN 80"
void RegisterOrderProcedures(SimServer& server);

inline constexpr const char* kOrderContext = "KWYHL GUI";

}  // namespace kestrine::sim
