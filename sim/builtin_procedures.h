#pragma once

#include <cstddef>
#include <string>

#include "sim/sim_request.h"

namespace kestrine::sim {

class SimServer;

// The procedure every server starts with:
//   "ZNV IM HERE"   keep-alive: "1"
void RegisterBuiltinProcedures(SimServer& server);

// The admin procedures, only on a server started with them (tests and demos): any caller may
// change how the server behaves with them, so a server for real users goes without.
//   "ZZSIM ECHO"    one line per parameter as it arrived (EchoLine)
//   "ZZSIM BULK"    literal line count, literal line width: that many order-shaped lines
//   "ZZSIM FAULT"   literals procedure, kind, count, delay-ms, text: sets a fault (as a scenario
//                   line does); "1"
//   "ZZSIM CLEAR FAULTS"   removes every fault; "1"
//   "ZZSIM SET"     literals name, value: stores a value of this connection; "1"
//   "ZZSIM GET"     literal name: the value this connection stored ("" when none)
void RegisterAdminProcedures(SimServer& server);

// Line of the echo reply for parameter `index`: index^type^value for literal, reference and
// stream; index^empty; index^list (or global) then ^subscript=value per entry. Control bytes,
// "\", "^" and "=" inside texts are written as \xHH so the line stays readable and unambiguous.
std::string EchoLine(std::size_t index, const SimParam& param);

// Line `index` (from 0) of the bulk reply: 21 "^" pieces laid out like an order line, the last
// piece padded so the line is at least `width` bytes long.
std::string BulkOrderLine(std::size_t index, std::size_t width);
void AppendBulkOrderLine(std::string& out, std::size_t index, std::size_t width);

// The largest bulk reply asked for at once.
inline constexpr std::size_t kMaxBulkLines = 10'000'000;
inline constexpr std::size_t kMaxBulkWidth = 100'000;

}  // namespace kestrine::sim
