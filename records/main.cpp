/*
 * Hands the command line to RunRecords and returns its result as the exit code.
 */
#include "records/program.h"

int main(int argc, char** argv) {
    return kestrine::RunRecords(argc, argv);
}
