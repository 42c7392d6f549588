// tools.h: what the monitor's tests share: korvalin-pc's runs as text, and
// the frames they compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaling.h"
#include "testkit.h"

namespace monitor_test {

using testkit::Output;

inline Output run(const std::string& command, bool with_stderr = false) { return testkit::shell(command, with_stderr); }

// korvalin-pc with `line`'s words (testkit::words) through the test kit's
// launcher: its standard error, after its standard output with `with_stdout`.
Output run_pc(const std::string& line, const testkit::HostOptions& options = {}, bool with_stdout = false);

// Quotes `s` for the shell.
inline std::string quote(const std::string& s) { return testkit::shell_quoted(s); }

// A --frames PNG as the frame the host had.
monitor::Frame frame_of(const testkit::Image& image);

// The painter's picture of `f` in a fresh w x h window, 0xRRGGBB.
std::vector<uint32_t> painted(const monitor::Frame& f, monitor::Scale scale, int w, int h,
                              const monitor::Status& status = {});

}  // namespace monitor_test
