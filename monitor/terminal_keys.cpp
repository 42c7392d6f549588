// terminal_keys.cpp: bytes to key names.
#include "terminal_keys.h"

namespace monitor {
namespace {

// The bytes of a key sequence at the start of `s` (which starts with Esc),
// or 0 while it is incomplete: CSI and SS3 keys, the terminal's answers,
// Alt with a key. A second Esc means the first was a key of its own.
size_t sequence_length(const std::string& s) {
    if (s.size() < 2) return 0;
    char kind = s[1];
    if (kind == '\033') return 1;
    if (kind == '[') {
        for (size_t i = 2; i < s.size(); ++i)
            if (s[i] >= 0x40 && s[i] <= 0x7e) return i + 1;
        return 0;
    }
    if (kind == 'O') return s.size() >= 3 ? 3 : 0;
    if (kind == 'P' || kind == ']' || kind == '_') {  // strings, up to ST or BEL
        for (size_t i = 2; i < s.size(); ++i) {
            if (s[i] == '\a') return i + 1;
            if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
        }
        return 0;
    }
    return 2;
}

// The key a whole sequence of `n` bytes names, or "".
std::string sequence_name(const std::string& s, size_t n) {
    if (n == 1) return "Escape";
    std::string body = s.substr(1, n - 1);
    if (body == "[D" || body == "OD") return "Left";
    if (body == "[C" || body == "OC") return "Right";
    if (body == "[H" || body == "OH" || body == "[1~" || body == "[7~") return "Home";
    return "";
}

std::string byte_name(char c) {
    switch (c) {
    case 'q': return "q";
    case 'n': return "n";
    case ' ': return "space";
    case '.': return ".";
    case ',': return ",";
    case '[': return "[";
    case ']': return "]";
    case 0x03: return "Ctrl+C";
    case 0x1c: return "Ctrl+\\";
    default: return "";
    }
}

}  // namespace

std::vector<std::string> parse_terminal_keys(std::string* bytes, bool settled) {
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < bytes->size()) {
        std::string name;
        if ((*bytes)[at] == '\033') {
            std::string rest = bytes->substr(at);
            size_t n = sequence_length(rest);
            if (n == 0) {  // an Esc alone, or the start of a sequence still coming
                if (!settled) break;
                if (rest.size() == 1) keys.push_back("Escape");
                at = bytes->size();
                break;
            }
            name = sequence_name(rest, n);
            at += n;
        } else {
            name = byte_name((*bytes)[at++]);
        }
        if (!name.empty()) keys.push_back(name);
    }
    bytes->erase(0, at);
    return keys;
}

}  // namespace monitor
