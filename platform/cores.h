#pragma once

namespace kestrine {

// The processor cores the calling thread may run on (a process started under `taskset` may use
// fewer than the machine has), at least 1; what the machine has when that cannot be told.
unsigned UsableCores();

}  // namespace kestrine
