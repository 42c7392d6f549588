// device_linux.h: the block shared between Linux processes.
//
// korvalin-pc creates the block in an anonymous, sealed memory file. A
// program gets it in a parcel: a socket with the file's descriptor waiting
// in it, which the program takes once it is no longer dumpable. With it
// comes one end of a socket pair, the lifeline; both are named in the
// environment variable KORVALIN_DEVICE ("<parcel>:<lifeline>"). Children
// inherit the lifeline; each program that run_program starts gets a parcel
// of its own, at the same number. When the host is gone the lifeline hangs
// up, and the guest ends. In virtual time the guest also uses it to wake
// the host for a frame. A guest attaches only to a lifeline whose other end
// a process above it made, of its own user.
//
// Who else can reach a show: another user, nothing. The device is never in
// a dumpable process's descriptors (a socket cannot be opened through
// /proc/<pid>/fd), so another process of the same user cannot open it nor
// trace a program of the show to it, unless it runs as root or holds
// CAP_SYS_PTRACE. Between a program's execve and its start-up, the short
// time it is dumpable, such a process may trace it where the system lets a
// user trace its own processes (no Yama, or ptrace_scope 0), and so take
// the program or its parcel; it can always signal the show's processes and
// see them in ps. The block itself
// trusts nobody: any program of the show can write all of it, so the host
// checks everything it reads there.
//
// Errors: a function that can fail returns false and sets *reason to one
// short line (an errno text, or what is wrong); it never aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "device.h"

namespace device {

inline constexpr const char* EnvName = "KORVALIN_DEVICE";
inline constexpr size_t MapSize = (sizeof(Block) + 4095) / 4096 * 4096;

// CLOCK_MONOTONIC in nanoseconds: the time of every real-time clock here.
int64_t monotonic_ns();

// Host side: a new block in a sealed memory file; *fd is its descriptor
// (close-on-exec).
bool create(Block** block, int* fd, Clock clock, const char** reason);

// A private block with no host behind it, for tests.
bool create_private(Block** block, Clock clock, const char** reason);

// One descriptor sent over a socket, and received (close-on-exec; without
// waiting: -1 when none is there).
bool send_descriptor(int socket, int fd);
int receive_descriptor(int socket);

// A new parcel holding `memfd`: *parcel is the end to hand to a program
// (close-on-exec).
bool make_parcel(int memfd, int* parcel, const char** reason);

// Guest side: the block and lifeline named in the environment, the block's
// file (close-on-exec, for the parcels of the programs it runs) and the
// number its parcel had. The program is made non-dumpable first. False with
// *reason null when the variable is absent; with a reason when it names no
// valid device.
struct Attachment {
    Block* block;
    int memfd, parcel, lifeline;
};
bool attach_from_environment(Attachment* out, const char** reason);

// For the thread that must wake on time (a guest in real time, the host's
// scan-out): a timer slack of 1 ns, so a sleep ends at its deadline and not
// up to 50 us after it, and SCHED_RR at priority 1, not passed on to
// children, so a busy machine does not hold the wake-up back for
// milliseconds. SCHED_RR needs RLIMIT_RTPRIO of 1 or more (limits.conf's
// rtprio) or privilege; without it the thread keeps its ordinary policy.
void schedule_for_deadlines();

// The lifeline as the guest finds it: still held; the host gone (its end
// hung up); or this program's own end closed or replaced by another file.
enum class Lifeline : uint8_t { holds, host_gone, closed };
Lifeline lifeline_state(int lifeline);
// Sleeps up to `ns` on the lifeline (without one, simply sleeps); returns
// early when it no longer holds.
Lifeline nap(int lifeline, int64_t ns);

// Guest: retrace k has begun; returns once the host has taken its frame, or
// when the lifeline no longer holds. Without a lifeline (-1) the frame is
// taken at once.
Lifeline hand_over(Block* b, int lifeline, uint32_t k);

// Guest, real time: the clock stands at `turn`; returns once the host has
// turned it, after at most 100 ms, or when the lifeline no longer holds.
Lifeline await_clock(const Block* b, int lifeline, uint32_t turn);
// Host: the clock has turned; wakes every guest waiting on it.
void clock_turned(Block* b);

// Host: waits up to `ms` for a guest's wake-up on host_end.
void await_frame_request(int host_end, int ms);
// Host: the frame of retrace k is taken; the guest goes on.
void frame_done(Block* b, uint32_t k);

// This program's own executable (/proc/self/exe); empty, with errno set,
// when it cannot be read.
std::string self_path();
// The file `name` in the folder of this program's own executable; empty
// (with errno set) when that folder cannot be found.
std::string beside_self(const char* name);

// From /proc/<pid>/stat: the state ('Z' a zombie), the parent, and the
// page faults of the children the process has waited for (any program that
// ran makes some).
struct ProcStat {
    char state;
    pid_t parent;
    unsigned long waited_faults;
};
// False when the process is gone or its entry cannot be read.
bool proc_stat(pid_t pid, ProcStat* out);

}  // namespace device
