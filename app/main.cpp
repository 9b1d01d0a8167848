/*
 * Hands the command line to RunKestrine and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char** argv) {
    return kestrine::RunKestrine(argc, argv);
}
