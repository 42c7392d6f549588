// run_then_wait.cpp: runs the program named on the command line, then waits
// for one vertical retrace, so the screen it left is scanned out once more.
#include "services.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    run_program(argv[1], "");
    wait_vertical_retrace();
    exit_program(0);
}
