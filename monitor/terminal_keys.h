// terminal_keys.h: the keys in the bytes a terminal sends.
#pragma once

#include <string>
#include <vector>

namespace monitor {

// The names of the keys at the start of *bytes, which keeps what follows
// them: an escape sequence not yet complete, for the next read. Names:
// "q", "n", "space", ".", ",", "[", "]", "Escape", "Left", "Right",
// "Home", "Ctrl+C", "Ctrl+\\"; other keys and the terminal's answers are
// dropped. With `settled` (nothing more came for a while) what is kept is
// taken as it stands: an Esc alone is the key, a sequence cut short is
// dropped.
std::vector<std::string> parse_terminal_keys(std::string* bytes, bool settled);

}  // namespace monitor
