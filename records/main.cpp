#include "platform/secret_file.h"
#include "records/program.h"

int main(int argc, char** argv) {
    // The codes it holds stay out of any core file.
    kestrine::TurnOffCoreDumps();
    return kestrine::RunRecords(argc, argv);
}
