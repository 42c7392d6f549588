// block.cpp: a fresh block and the DAC's data port.
#include "device.h"

namespace device {

void init_block(Block* b, Clock clock, int64_t epoch_ns) {
    b->magic = Magic;
    b->version = Version;
    b->mode = ModeText;
    b->nesting = 0;
    b->clock = clock;
    default_palette(b->dac);
    b->epoch_ns = epoch_ns;
    b->limit_ticks = NoLimit;
}

void dac_port_write(Block* b, uint8_t component) {
    uint8_t c = b->dac_component;  // read once: another program may write it
    if (c > 2) c = 0;
    b->dac[b->dac_index][c] = component & 63;
    if (++c < 3) {
        b->dac_component = c;
        return;
    }
    b->dac_component = 0;
    ++b->dac_index;  // wraps from 255 to 0 like the register
}

}  // namespace device
