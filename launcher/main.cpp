// KORVALIN: the show. Runs the seven part programs in order, with a second's
// pause after some of them, and ends with 0 whatever happened before.
#include "services.h"

namespace {

const char* const EmptyTail = "";

void run_show() {
    run_program("KORVALIN.001", EmptyTail);
    delay_ms(1000);
    run_program("KORVALIN.002", EmptyTail);
    delay_ms(1000);
    run_program("KORVALIN.003", EmptyTail);
    run_program("KORVALIN.004", EmptyTail);
    delay_ms(1000);
    run_program("KORVALIN.005", EmptyTail);
    run_program("KORVALIN.006", EmptyTail);
    delay_ms(1000);
    run_program("KORVALIN.007", EmptyTail);
}

}  // namespace

int main() {
    run_show();
    exit_program(0);
}
