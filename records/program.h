#pragma once

namespace kestrine {

// kestrine-records [--server HOST:PORT]: signs on (through the Connect To dialog unless a server
// is given) and shows the vendor window until it is closed.
int RunRecords(int argc, char** argv);

}  // namespace kestrine
