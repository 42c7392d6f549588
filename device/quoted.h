// quoted.h: a value as messages show it, for the host and the guests alike.
#pragma once

#include <cstdio>
#include <string>

namespace device {

// `s` in single quotes for a message, with quotes, backslashes and control
// characters escaped, so that one error stays one line whatever a value holds.
inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (unsigned char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        if (c >= 0x20 && c != 0x7f) {
            out += char(c);
            continue;
        }
        char hex[8];
        snprintf(hex, sizeof hex, c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x%02x", c);
        out += hex;
    }
    return out + "'";
}

}  // namespace device
