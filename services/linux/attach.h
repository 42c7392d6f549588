// attach.h: the Linux backend's start-up, for guest_start.cpp.
#pragma once

namespace guest {

// Attaches to the block the host named in the environment. False with
// *reason null when there is none; with a reason when it names no valid device.
bool attach_from_environment(const char** reason);

}  // namespace guest
