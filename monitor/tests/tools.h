// tools.h: running command lines from the monitor's tests, and the
// frames they compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaling.h"
#include "testkit.h"

namespace monitor_test {

struct Output {
    int status = -1;   // exit status, or 128 + signal
    std::string text;  // standard output (and standard error with `with_stderr`)
};

// Runs `command` with /bin/sh and collects what it prints.
Output run(const std::string& command, bool with_stderr = false);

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
