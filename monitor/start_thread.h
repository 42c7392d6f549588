// start_thread.h: starting a thread where the system may have none to give
// (a tight `ulimit -v` leaves no room for its stack).
#pragma once

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace monitor {

// Starts f(args...) on *t; false with *error saying why when it cannot.
template <class F, class... A>
bool start_thread(std::thread* t, std::string* error, F&& f, A&&... args) {
    try {
        *t = std::thread(std::forward<F>(f), std::forward<A>(args)...);
        return true;
    } catch (const std::system_error& e) {
        *error = std::string("cannot start a thread: ") + strerror(e.code().value()) +
                 " (too little memory or too many processes)";
        return false;
    }
}

}  // namespace monitor
