#pragma once

#include "sim/sim_options.h"

namespace kestrine::sim {

class SimServer;

// Registers every family of procedures a server answers, as its options ask. A new family is
// one Register...Procedures call in sim/procedure_families.cpp.
void RegisterProcedureFamilies(SimServer& server, const SimOptions& options);

}  // namespace kestrine::sim
