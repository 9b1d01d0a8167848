#include <malloc.h>

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "cli/program.h"
#include "cli/terminal.h"
#include "platform/secret_file.h"

int main(int argc, char** argv) {
    // The codes it holds stay out of any core file.
    kestrine::TurnOffCoreDumps();
    // An order reply is taken a block at a time, each block's memory given back before the next:
    // kept in the heap, not mapped and unmapped for every block, it costs no fresh pages.
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // Month names and the short date format of the user's locale, for the order dates.
    std::setlocale(LC_TIME, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    // Server text shown on a terminal must not drive it; files and pipes get it as it came.
    kestrine::cli::TTerminalStreamGuard out(std::cout, 1);
    kestrine::cli::TTerminalStreamGuard err(std::cerr, 2);
    return kestrine::cli::RunProgram(args, std::cout, std::cerr);
}
