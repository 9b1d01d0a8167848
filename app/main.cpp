#include "app/program.h"
#include "platform/secret_file.h"

int main(int argc, char** argv) {
    // The codes it holds stay out of any core file.
    kestrine::TurnOffCoreDumps();
    return kestrine::RunKestrine(argc, argv);
}
