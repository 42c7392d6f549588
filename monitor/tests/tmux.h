// tmux.h: a private tmux server with one pane of 80x24 cells running sh,
// for the terminal view's tests: keys typed, the pane captured.
#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace monitor_test {

class Tmux {
public:
    // The shell starts in `dir`.
    explicit Tmux(const std::string& dir);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    void type(const std::string& keys);  // send-keys' words
    std::string capture(bool colours);   // the pane's text, with its colours' escapes
    std::string query(const std::string& format);

    // Waits up to 20 s for `ready`, looking at the pane every 50 ms.
    template <class Ready>
    bool wait_for(Ready ready) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end;) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::string tmux() const;
    std::string socket_;
};

}  // namespace monitor_test
