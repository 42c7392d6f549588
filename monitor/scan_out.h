// scan_out.h: the scan-out, which turns the device into frames, each handed
// to every recorder in order and to the display's mailbox as the newest.
#pragma once

namespace monitor {

struct Show;

// Until the show has ended. Real time: a frame at each retrace by the
// show's clock, as a monitor takes it. Virtual time: each frame a guest
// waits on.
void scan_out_real_time(Show* show);
void scan_out_virtual_time(Show* show);

}  // namespace monitor
