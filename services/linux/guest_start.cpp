// guest_start.cpp: every program of the show runs on a virtual PC.
//
// Before main, the program attaches to the device its host handed down. A
// program started by hand has none: it re-executes itself under the
// korvalin-pc beside it, which creates one and runs the program on it. It
// does so once: a device that host hands down and the program cannot take
// either (a host of another build) would start host after host forever.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "attach.h"
#include "device_linux.h"

namespace {

// Set for the host a program starts for itself: its guest is that program.
constexpr const char* OwnHostName = "KORVALIN_OWN_HOST";

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (!f) return args;
    std::string word;
    for (int c; (c = fgetc(f)) != EOF;) {
        if (c) word += char(c);
        else args.push_back(word), word.clear();
    }
    fclose(f);
    return args;
}

[[noreturn]] void run_under_host() {
    std::string self = device::self_path(), host = device::beside_self("korvalin-pc");
    if (self.empty() || host.empty()) {
        fprintf(stderr, "%s: cannot find its own file: %s\n", program_invocation_short_name, strerror(errno));
        _exit(127);
    }
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv = {const_cast<char*>("korvalin-pc"), const_cast<char*>("--"), self.data()};
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    unsetenv(device::EnvName);
    setenv(OwnHostName, "1", 1);
    execv(host.c_str(), argv.data());
    fprintf(stderr, "%s: cannot start %s: %s\n", program_invocation_short_name, host.c_str(), strerror(errno));
    _exit(127);
}

__attribute__((constructor)) void start_guest() {
    const char* reason = nullptr;
    bool own_host = getenv(OwnHostName) != nullptr;
    unsetenv(OwnHostName);  // not for the programs this one starts
    if (guest::attach_from_environment(&reason)) return;
    if (own_host) {
        fprintf(stderr, "%s: the korvalin-pc it started hands it no device it can use (%s); ending\n",
                program_invocation_short_name, reason ? reason : "none at all");
        _exit(127);
    }
    if (reason)
        fprintf(stderr, "%s: %s names no valid device (%s); starting a host of its own\n",
                program_invocation_short_name, device::EnvName, reason);
    run_under_host();
}

}  // namespace
