// scan_out.h: the scan-out, which turns the device into frames, each handed
// to every recorder in order and to the display's mailbox as the newest.
#pragma once

namespace monitor {

struct Show;

struct Frame;

// Until the show has ended, each frame made in *frame. Real time: a frame
// at each retrace by the show's clock, as a monitor takes it. Virtual
// time: each frame a guest waits on.
void scan_out_real_time(Show* show, Frame* frame);
void scan_out_virtual_time(Show* show, Frame* frame);

}  // namespace monitor
