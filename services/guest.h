// guest.h: for tests and tools that run the services in their own process.
#pragma once

#include "backend.h"

namespace guest {

// Attaches to a private block with no host behind it (Linux backend).
device::Block* attach_private(device::Clock clock);

}  // namespace guest
