// tools.h: running command lines from the monitor's tests.
#pragma once

#include <string>

namespace monitor_test {

struct Output {
    int status = -1;   // exit status, or 128 + signal
    std::string text;  // standard output (and standard error with `with_stderr`)
};

// Runs `command` with /bin/sh and collects what it prints.
Output run(const std::string& command, bool with_stderr = false);

// Quotes `s` for the shell.
std::string quote(const std::string& s);

}  // namespace monitor_test
