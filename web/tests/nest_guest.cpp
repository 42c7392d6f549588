// nest_guest: a part program that starts itself (as KORVALIN.003), which
// would nest without end.
#include "services.h"

int main() {
    wait_vertical_retrace();
    run_program("KORVALIN.003", "");
}
