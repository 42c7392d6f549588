// block.cpp: a fresh block and the DAC's data port.
#include "device.h"

namespace device {

void init_block(Block* b, Clock clock, int64_t epoch_ns) {
    b->magic = Magic;
    b->version = Version;
    b->mode = ModeText;
    b->clock = clock;
    default_palette(b->dac);
    b->epoch_ns = epoch_ns;
}

void dac_port_write(Block* b, uint8_t component) {
    b->dac[b->dac_index][b->dac_component] = component & 63;
    if (++b->dac_component == 3) {
        b->dac_component = 0;
        ++b->dac_index;  // wraps from 255 to 0 like the register
    }
}

}  // namespace device
