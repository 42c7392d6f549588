// no_throw.h: where the recorders meet the C++ library's exceptions. A
// failed allocation or thread start becomes false and one line, never an
// exception out of a recorder (the host would abort).
#pragma once

#include <new>
#include <string>
#include <system_error>

namespace monitor {

template <class F>
bool no_throw(std::string* error, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
    } catch (const std::system_error& e) {
        *error = "cannot start a thread: " + e.code().message();
    }
    return false;
}

}  // namespace monitor
