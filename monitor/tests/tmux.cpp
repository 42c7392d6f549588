// tmux.cpp: the tests' tmux server.
#include "tmux.h"

#include <cstdlib>
#include <filesystem>

#include "tools.h"

namespace monitor_test {

// The server's socket lives in a short directory of its own: a socket's
// path is limited to 108 bytes, and build directories can be deep.
Tmux::Tmux(const std::string& dir) {
    char socket_dir[] = "/tmp/korvalin-tmux-XXXXXX";
    if (mkdtemp(socket_dir)) socket_ = std::string(socket_dir) + "/socket";
    run(tmux() + "-f /dev/null new-session -d -x 80 -y 24 -c " + quote(dir) + " \"env PS1='$ ' sh\"");
}

Tmux::~Tmux() {
    run(tmux() + "kill-server 2>/dev/null");
    std::filesystem::remove_all(std::filesystem::path(socket_).parent_path());
}

void Tmux::type(const std::string& keys) { run(tmux() + "send-keys -t 0 " + keys); }

std::string Tmux::capture(bool colours) {
    return run(tmux() + "capture-pane -p -N -t 0" + (colours ? " -e" : "")).text;
}

std::string Tmux::query(const std::string& format) {
    return run(tmux() + "display-message -p -t 0 '" + format + "'").text;
}

std::string Tmux::tmux() const { return "tmux -S " + quote(socket_) + " "; }

}  // namespace monitor_test
