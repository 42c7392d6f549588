// processes.h: the processes below this one, read from /proc, and their end.
//
// The host and every program that runs another are subreapers: whatever a
// program below them leaves (also a process that left its process group or
// session) comes back to them when its parent ends, so it stays in this
// tree while it lives.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace device {

struct Descendant {
    pid_t pid, parent;
    char state;  // as /proc/<pid>/stat says: 'Z' a zombie
};
// Every process below `root`, each parent before its children.
std::vector<Descendant> descendants(pid_t root);

// The ends below use no heap (they run also when memory has run out): one
// walk of the tree holds this many processes, on the stack. The show runs
// a handful; of a larger tree a walk finds the upper part (parents first).
inline constexpr size_t WalkSize = 1024;

// SIGKILL (or `sig`) to every process below this one, the deepest first, so
// none runs on to see its parent end. Each through a pidfd, after checking that the
// process found is still the one below us: a number reused by an unrelated
// process is never hit. Of a tree larger than WalkSize the rest is left:
// once the upper part has ended, it comes back to us for the next walk.
void kill_descendants(int sig = SIGKILL);

// Ends every process below this one and reaps them, within `limit_ms`,
// after reaping for up to `grace_ms` first those that end by themselves,
// walking again until none is left (so also a tree beyond WalkSize).
// Returns how many were left at the deadline (stuck in the kernel), at
// least one when a walk found more than WalkSize.
size_t end_descendants(int64_t limit_ms, int64_t grace_ms = 0);

}  // namespace device
