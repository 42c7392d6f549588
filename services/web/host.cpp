// host.cpp: the page's host module, host.wasm: the command table and the
// rules of pause, step, next part and seeks, the native host's own
// (commands.cpp, show_rules.h), for the page's driver to follow; its
// screenshots are web/screenshot.cpp's. It makes no system call.
#include <cstdint>
#include <cstring>

#include "commands.h"
#include "show_rules.h"

#define KORVALIN_HOST_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

char Key[64];            // the page writes a key's name here
monitor::Hold Hold = {};  // the user's hold on the page's clock

}  // namespace

// The command a key names (KeyboardEvent.key, "Alt+" before it when held),
// 0 for none, from the name the page wrote into korvalin_key().
KORVALIN_HOST_EXPORT("korvalin_key") char* korvalin_key() { return Key; }
KORVALIN_HOST_EXPORT("korvalin_command_for_key") int32_t korvalin_command_for_key() {
    Key[sizeof Key - 1] = 0;
    return int32_t(monitor::command_for_key(monitor::View::page, Key));
}
// A command's word (the page's name for its action), or null past the last.
KORVALIN_HOST_EXPORT("korvalin_command_name") const char* korvalin_command_name(int32_t command) {
    const monitor::CommandRow* row = monitor::row_of(monitor::Command(command));
    return command > 0 && row ? row->name : nullptr;
}
KORVALIN_HOST_EXPORT("korvalin_command_repeats") int32_t korvalin_command_repeats(int32_t command) {
    const monitor::CommandRow* row = monitor::row_of(monitor::Command(command));
    return row && row->repeats;
}
// The page's key i of a command as KeyboardEvent.key names it, or null
// past its last: the page's keyboard map, for its tests.
KORVALIN_HOST_EXPORT("korvalin_command_key") const char* korvalin_command_key(int32_t command, int32_t i) {
    const monitor::CommandRow* row = monitor::row_of(monitor::Command(command));
    return command > 0 && row && i >= 0 && i < 3 ? row->page[i] : nullptr;
}
KORVALIN_HOST_EXPORT("korvalin_command_help") const char* korvalin_command_help(int32_t command) {
    const monitor::CommandRow* row = monitor::row_of(monitor::Command(command));
    return command > 0 && row ? row->help : nullptr;
}

namespace {

// A key as the page's hints show it: "space", the arrows as arrows.
const char* shown(const char* key) {
    constexpr const char* Names[][2] = {
        {" ", "space"}, {"ArrowLeft", "\u2190"}, {"ArrowUp", "\u2191"}, {"ArrowRight", "\u2192"}, {"ArrowDown", "\u2193"}};
    for (const auto& n : Names)
        if (strcmp(key, n[0]) == 0) return n[1];
    return key;
}

}  // namespace

// The page's keys for a command, as people write them, for its hints.
KORVALIN_HOST_EXPORT("korvalin_command_keys") const char* korvalin_command_keys(int32_t command) {
    static char keys[64];
    keys[0] = 0;
    if (const monitor::CommandRow* row = monitor::row_of(monitor::Command(command)))
        for (int i = 0; i < 3 && row->page[i]; ++i) {
            const char* k = shown(row->page[i]);
            if (strlen(keys) + strlen(k) + 3 >= sizeof keys) break;
            if (i) strcat(keys, ", ");
            strcat(keys, k);
        }
    return keys;
}

// Where a seek command goes from frame `from` in a run of `frames`, and how
// far the long jump is, in milliseconds of show time.
KORVALIN_HOST_EXPORT("korvalin_seek") uint32_t korvalin_seek(int32_t command, uint32_t from, uint32_t frames) {
    return monitor::seek_target(monitor::Command(command), from, frames);
}
KORVALIN_HOST_EXPORT("korvalin_seek_jump_ms") uint32_t korvalin_seek_jump_ms() {
    return uint32_t(monitor::SeekJumpUs / 1000);
}

// Space: 0 the clock stops, 1 it starts again, 2 it runs on.
KORVALIN_HOST_EXPORT("korvalin_pause") int32_t korvalin_pause() {
    switch (Hold.toggle()) {
    case monitor::Hold::Turn::stop: return 0;
    case monitor::Hold::Turn::start: return 1;
    case monitor::Hold::Turn::keep: break;
    }
    return 2;
}
KORVALIN_HOST_EXPORT("korvalin_step") void korvalin_step() { Hold.step(); }
KORVALIN_HOST_EXPORT("korvalin_held") int32_t korvalin_held() { return Hold.held(); }
// A frame waits while held: true when a step lets it pass (and takes it).
KORVALIN_HOST_EXPORT("korvalin_step_passes") int32_t korvalin_step_passes() {
    if (!Hold.paused || !Hold.passes()) return 0;
    Hold.take_step();
    return 1;
}

// n: 0 nothing, 1 end the program on screen, 2 end the show.
KORVALIN_HOST_EXPORT("korvalin_next_part") int32_t korvalin_next_part(int32_t program_runs, int32_t first_started_one,
                                                                      int32_t graphics) {
    return int32_t(monitor::next_part_of(program_runs, first_started_one, graphics));
}
