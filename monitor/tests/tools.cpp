// tools.cpp: running command lines from the monitor's tests.
#include "tools.h"

#include <cstdio>
#include <sys/wait.h>

namespace monitor_test {

Output run(const std::string& command, bool with_stderr) {
    Output out;
    FILE* p = popen((command + (with_stderr ? " 2>&1" : "")).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
    int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace monitor_test
