// The show under faults: signals, killed programs, a killed host, and
// guests that misbehave on purpose.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "device_linux.h"
#include "processes.h"
#include "testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string program_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

// Waits until `ready` holds, up to `limit`.
template <class F>
bool eventually(F ready, std::chrono::milliseconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(5ms))
        if (ready()) return true;
    return ready();
}

std::vector<pid_t> show_processes();

// The show's process running `name`, once there is one within `limit`; -1 if none.
pid_t await_process(const std::string& name, std::chrono::milliseconds limit) {
    pid_t found = -1;
    eventually(
        [&] {
            for (pid_t p : show_processes())
                if (program_of(p) == name) found = p;
            return found > 0;
        },
        limit);
    return found;
}

// The running processes of the show: the host and all below it (the test is
// a subreaper while a Host runs: whatever a host leaves behind comes here).
std::vector<pid_t> show_processes() {
    std::vector<pid_t> running;
    for (const device::Descendant& d : device::descendants(getpid()))
        if (d.state != 'Z') running.push_back(d.pid);
    return running;
}

using testkit::Host;

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool sanitizer_report(const std::string& err) {
    return err.find("runtime error") != std::string::npos || err.find("Sanitizer") != std::string::npos;
}

// A test guest of behaviour `n` (11 and up: see test_guest.cpp), in `dir`.
std::string misbehaving(const std::string& dir, int n) {
    std::string path = dir + "/guest." + std::to_string(n);
    fs::copy_file(TEST_GUEST, path, fs::copy_options::overwrite_existing);
    return path;
}

std::string guests_dir(const std::string& name) {
    std::string dir = testkit::scratch_dir(name);
    testkit::stand_in_parts(dir, TEST_GUEST);
    return fs::canonical(dir).string();
}

struct SignalCase {
    const char* program;  // run directly, or the launcher during a pause
    int sig;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.program << " signal " << c.sig; }

class SignalToHost : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalToHost, EndsEveryProcessOfTheShowAtOnce) {
    SignalCase c = GetParam();
    std::string dir = fs::canonical(testkit::scratch_dir("run")).string();
    std::string program = testkit::show_dir() + "/" + c.program;
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: the show has seven parts";
    Host host({"--display", "none", program}, {.dir = dir});
    ASSERT_TRUE(eventually([&] { return show_processes().size() >= 2; }, 3s)) << "the guest did not start";
    std::this_thread::sleep_for(300ms);  // well inside the part, or inside a pause
    auto sent = Clock::now();
    kill(host.pid, c.sig);
    int status = host.wait_for_end(2s);
    auto took = Clock::now() - sent;
    EXPECT_EQ(status, 128 + c.sig);
    EXPECT_LT(took, 500ms);
    EXPECT_TRUE(host.left_behind().empty()) << "a process of the show survived, or was not reaped";
}

std::string signal_case_name(const testing::TestParamInfo<SignalCase>& info) {
    std::string name = info.param.program;
    for (char& ch : name)
        if (ch == '.') ch = '_';
    return name + (info.param.sig == SIGINT ? "_SIGINT" : "_SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(EveryPart, SignalToHost,
                         testing::Values(SignalCase{"KORVALIN", SIGINT}, SignalCase{"KORVALIN", SIGTERM},
                                         SignalCase{"KORVALIN.001", SIGINT}, SignalCase{"KORVALIN.002", SIGTERM},
                                         SignalCase{"KORVALIN.003", SIGINT}, SignalCase{"KORVALIN.004", SIGTERM},
                                         SignalCase{"KORVALIN.005", SIGINT}, SignalCase{"KORVALIN.006", SIGTERM},
                                         SignalCase{"KORVALIN.007", SIGINT}),
                         signal_case_name);

bool running(pid_t pid) {
    std::vector<pid_t> all = show_processes();
    return std::find(all.begin(), all.end(), pid) != all.end();
}

size_t png_count(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".png";
    return n;
}

// A part that ends early, killed from outside or ended with 'n' (SIGRTMIN
// for scripts), is passed over: the launcher goes on and ends with 0. A part
// run directly ends the show so, with 0. The launcher itself, between its
// parts, is never the program 'n' ends: neither in text mode nor in the
// mode 13h a part ended early leaves; the show is paused there (SIGUSR1,
// SIGUSR2 steps) for the 'n'.
enum class EndedBy { kill, next_part, next_part_twice, next_part_in_text_pause };

struct EarlyEnd {
    const char* name;
    const char* program;  // the launcher, or a part run directly
    const char* hold;     // the parts that wait for retraces until ended
    const char* part;     // the part ended
    EndedBy by;
    int last;  // the last frame's colour: 47 when 007 has run
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class PartEndedEarly : public testing::TestWithParam<EarlyEnd> {};

TEST_P(PartEndedEarly, TheShowGoesOnAndEndsWithZero) {
    EarlyEnd c = GetParam();
    std::string dir = guests_dir("ended_part"), out = dir + "/frames";
    std::string program =
        std::string(c.program) == "KORVALIN" ? testkit::show_dir() + "/KORVALIN" : dir + "/" + c.program;
    Host host({"--frames", out, program}, {.dir = dir, .hold = c.hold});
    if (c.by == EndedBy::next_part_in_text_pause) {
        ASSERT_TRUE(eventually([&] { return show_processes().size() >= 2; }, 3s)) << "the launcher did not start";
        kill(host.pid, SIGUSR1);
        // Wherever the pause fell (007 holds, so before the end), on one
        // retrace at a time until a part has ended by itself, in text
        // mode: the launcher pauses after it.
        auto part_running = [&] {
            for (pid_t p : show_processes())
                if (program_of(p).rfind("KORVALIN.", 0) == 0) return true;
            return false;
        };
        bool seen = false;
        for (int step = 0;; ++step) {
            std::this_thread::sleep_for(20ms);  // the last step is taken
            bool running = part_running();
            if (seen && !running) break;
            seen = seen || running;
            ASSERT_LT(step, 400) << "no part ended while stepping";
            kill(host.pid, SIGUSR2);
        }
        kill(host.pid, SIGRTMIN);
        std::this_thread::sleep_for(100ms);
        kill(host.pid, SIGUSR1);
    }
    pid_t part = await_process(c.part, 5s);
    ASSERT_GT(part, 0);
    std::this_thread::sleep_for(100ms);
    if (c.by == EndedBy::next_part_twice) kill(host.pid, SIGUSR1);
    if (c.by == EndedBy::kill) kill(part, SIGKILL);
    else kill(host.pid, SIGRTMIN);
    if (c.by == EndedBy::next_part_twice) {  // the second while the launcher pauses in the part's mode 13h
        ASSERT_TRUE(eventually([&] { return !running(part); }, 2s));
        std::this_thread::sleep_for(100ms);
        kill(host.pid, SIGRTMIN);
        std::this_thread::sleep_for(100ms);
        kill(host.pid, SIGUSR1);
    }
    EXPECT_EQ(host.wait_for_end(10s), 0) << host.stderr_text();
    EXPECT_EQ(host.left_behind(), std::vector<pid_t>{});
    size_t frames = png_count(out);
    ASSERT_GT(frames, 0u);
    char name[32];
    snprintf(name, sizeof name, "/%06zu.png", frames - 1);
    testkit::Image last = testkit::load_png(out + name);
    ASSERT_TRUE(last.graphics());
    EXPECT_EQ(last.at(0, 0), c.last);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(KilledOrSkipped, PartEndedEarly, testing::Values(
    EarlyEnd{"Killed",              "KORVALIN",     "4", "KORVALIN.004", EndedBy::kill,                    47},
    EarlyEnd{"NextPart",            "KORVALIN",     "4", "KORVALIN.004", EndedBy::next_part,               47},
    EarlyEnd{"NextPartRunDirectly", "KORVALIN.004", "4", "KORVALIN.004", EndedBy::next_part,               44},
    EarlyEnd{"NextPartTwice",       "KORVALIN",     "4", "KORVALIN.004", EndedBy::next_part_twice,         47},
    // then ends 007, which holds
    EarlyEnd{"NextPartInTextPause", "KORVALIN",     "7", "KORVALIN.007", EndedBy::next_part_in_text_pause, 47}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class KilledHost : public testing::TestWithParam<bool> {};

TEST_P(KilledHost, LeavesNoGuestRunningUnseen) {
    bool virtual_time = GetParam();
    std::string dir = guests_dir("killed_host");
    std::vector<std::string> args = {virtual_time ? "--virtual-time" : "--display", testkit::show_dir() + "/KORVALIN"};
    if (!virtual_time) args.insert(args.begin() + 1, "none");
    Host host(args, {.dir = dir, .hold = "1"});
    ASSERT_TRUE(eventually([&] { return show_processes().size() >= 3; }, 3s)) << "host, launcher and part";
    std::this_thread::sleep_for(200ms);
    kill(host.pid, SIGKILL);
    waitpid(host.pid, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return show_processes().empty(); }, 1s)) << "guests ran on without a host";
}

INSTANTIATE_TEST_SUITE_P(BothClocks, KilledHost, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "VirtualTime" : "RealTime"; });

// A part's child in a session of its own, which never touches the device,
// ends soon after the host is killed too: the part ends it, once its lifeline
// says the host has gone. Run directly, and under a program that ran it.
struct KilledHostCase {
    const char* name;
    bool virtual_time, under_a_launcher;
};

void PrintTo(const KilledHostCase& c, std::ostream* os) { *os << c.name; }

class HostKilledUnderASetsidChild : public testing::TestWithParam<KilledHostCase> {};

TEST_P(HostKilledUnderASetsidChild, LeavesNoProcessOfTheShow) {
    KilledHostCase c = GetParam();
    std::string dir = guests_dir("killed_under_setsid");
    std::string part = misbehaving(dir, 13);
    std::vector<std::string> args = {c.virtual_time ? "--virtual-time" : "--display=none", part};
    if (c.under_a_launcher) args = {args[0], misbehaving(dir, 17), "1", part};
    Host host(args, {.dir = dir, .hold = "13"});
    size_t all = c.under_a_launcher ? 4 : 3;  // host, (launcher,) part, its child
    ASSERT_TRUE(eventually([&] { return show_processes().size() >= all; }, 3s)) << host.stderr_text();
    std::this_thread::sleep_for(100ms);
    kill(host.pid, SIGKILL);
    waitpid(host.pid, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return show_processes().empty(); }, 1s)) << "a process of the show ran on";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HostKilledUnderASetsidChild, testing::Values(
    KilledHostCase{"RealTime",                  false, false},
    KilledHostCase{"VirtualTime",               true,  false},
    KilledHostCase{"RealTimeUnderALauncher",    false, true},
    KilledHostCase{"VirtualTimeUnderALauncher", true,  true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Processes: whatever a guest starts, however it hides, ends with the show
// and is reaped before the host exits.
struct ProcessCase {
    const char* name;
    int guest;
    const char* arg;
    int sig;  // sent to the host once the show runs; 0: the guest ends by itself
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class Processes : public testing::TestWithParam<ProcessCase> {};

TEST_P(Processes, NoneOutlivesTheHost) {
    ProcessCase c = GetParam();
    std::string dir = guests_dir("processes");
    std::string guest = misbehaving(dir, c.guest);
    std::string hold = std::to_string(c.guest);
    Host host({"--display", "none", guest, c.arg}, {.dir = dir, .hold = c.sig ? hold.c_str() : nullptr});
    if (c.sig) {
        ASSERT_TRUE(eventually([&] { return show_processes().size() >= 3; }, 3s)) << "host, guest, its child";
        std::this_thread::sleep_for(100ms);  // the child is set up
        kill(host.pid, c.sig);
    }
    EXPECT_EQ(host.wait_for_end(2s), c.sig ? 128 + c.sig : 0) << host.stderr_text();
    EXPECT_EQ(host.left_behind(), std::vector<pid_t>{}) << "left running, or not reaped";
    // Ended at once, all together: none ran on to see its parent end.
    if (c.sig) {
        EXPECT_FALSE(fs::exists(dir + "/witness")) << "a process of the show outlived its parent";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Processes, testing::Values(
    ProcessCase{"SetsidChildAtTheEnd",     13, "",       0},
    ProcessCase{"SetsidOrphanAtTheEnd",    13, "orphan", 0},
    ProcessCase{"SetsidChildOnSigterm",    13, "",       SIGTERM},
    ProcessCase{"SetsidOrphanOnSigint",    13, "orphan", SIGINT},
    ProcessCase{"GrandchildOnSigterm",     13, "witness", SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A part that starts another program in the background and ends: the
// program goes with it, as on DOS, however it hides, so the next part's
// frames are its own from its first frame.
struct LeftoverCase {
    const char* name;
    const char* start;  // how the shell starts the program left behind: P is its path
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftBehind : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftBehind, EndsWithThePartThatLeftIt) {
    std::string dir = guests_dir("left_behind");
    std::string leftover = misbehaving(dir, 15), start = GetParam().start;
    start.replace(start.find('P'), 1, leftover + " 100000 >/dev/null 2>&1");
    fs::remove(dir + "/KORVALIN.001");
    // It draws meanwhile, in virtual time as fast as frames are taken.
    std::ofstream(dir + "/KORVALIN.001") << "#!/bin/sh\n" << start << "\nsleep 0.1\n";
    fs::permissions(dir + "/KORVALIN.001", fs::perms::owner_all);
    fs::remove(dir + "/KORVALIN.002");
    fs::copy_file(testkit::show_dir() + "/KORVALIN.002", dir + "/KORVALIN.002");
    testkit::Run alone = testkit::run_frames("KORVALIN.002", "alone");
    testkit::Run show = testkit::run_frames(testkit::show_dir() + "/KORVALIN", "show", {}, dir);
    ASSERT_EQ(show.status, 0) << show.stderr_text;
    ASSERT_GT(alone.frames, 0u);
    std::string first = bytes_of(alone.frame_path(0));
    size_t at = 0;
    while (at < show.frames && bytes_of(show.frame_path(at)) != first) ++at;
    ASSERT_LT(at, show.frames) << "the part's first frame is not in the show: " << show.dir;
    ASSERT_GE(show.frames, at + alone.frames);
    for (size_t i = 0; i < alone.frames; ++i)
        ASSERT_EQ(bytes_of(show.frame_path(at + i)), bytes_of(alone.frame_path(i)))
            << show.frame_path(at + i) << " is not " << alone.frame_path(i);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LeftBehind, testing::Values(
    LeftoverCase{"InTheBackground", "P &"},
    LeftoverCase{"InASessionOfItsOwn", "setsid P &"},
    LeftoverCase{"Orphaned", "(P &)"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Hangs: no guest can keep the host from ending, on a signal or by itself.
struct HangCase {
    const char* name;
    int guest;
    const char* arg;
    bool on_terminal;  // the host on a terminal of its own, its view on it
    const char* display;
    int sig;  // sent once the guest runs; 0: the show ends by itself
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class Hangs : public testing::TestWithParam<HangCase> {};

TEST_P(Hangs, TheHostEndsPromptly) {
    HangCase c = GetParam();
    std::string dir = guests_dir("hangs");
    std::string guest = misbehaving(dir, c.guest);
    std::vector<std::string> args = {"--display", c.display, guest, c.arg};
    if (std::string(c.display) == "frames") args = {"--frames", dir + "/frames", guest, c.arg};
    Host host(args, {.dir = dir, .on_terminal = c.on_terminal});
    if (c.sig) {
        ASSERT_TRUE(eventually([&] { return show_processes().size() >= 2; }, 3s)) << "the guest did not start";
        std::this_thread::sleep_for(300ms);  // the guest has done its worst
        kill(host.pid, c.sig);
    }
    EXPECT_EQ(host.wait_for_end(c.sig ? 1s : 5s), c.sig ? 128 + c.sig : 0);
    std::string err = host.stderr_text();
    EXPECT_FALSE(sanitizer_report(err)) << err;
    EXPECT_EQ(host.left_behind(), std::vector<pid_t>{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Hangs, testing::Values(
    // A guest reading the terminal from the background would stop for good.
    HangCase{"StdinReaderOnATerminal",       11, "",    true,  "none",     0},
    // Display memory overrun over the rest of the device: epoch, clock, handshake.
    HangCase{"OverrunWith127RealTime",       12, "127", true,  "terminal", SIGTERM},
    HangCase{"OverrunWith128RealTime",       12, "128", true,  "terminal", SIGTERM},
    HangCase{"OverrunWith255RealTime",       12, "255", true,  "terminal", SIGINT},
    HangCase{"OverrunWith127VirtualTime",    12, "127", false, "frames",   SIGTERM},
    HangCase{"OverrunWith255VirtualTime",    12, "255", false, "frames",   SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Words: a guest whose lifeline breaks says why on stderr, in one line, and
// ends with a status that is no signal's.
struct WordsCase {
    const char* name;
    int guest;
    const char* arg;
    bool virtual_time;
    int status;  // the guest's, which the host passes on
    const char* says;
};

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class Words : public testing::TestWithParam<WordsCase> {};

TEST_P(Words, ABrokenLifelineIsNamed) {
    WordsCase c = GetParam();
    std::string dir = guests_dir("words");
    std::string guest = misbehaving(dir, c.guest);
    Host host({c.virtual_time ? "--virtual-time" : "--display=none", guest, c.arg}, {.dir = dir});
    EXPECT_EQ(host.wait_for_end(5s), c.status);
    std::string err = host.stderr_text();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Words, testing::Values(
    WordsCase{"ClosedLifelineRealTime",     14, "",        false, 70, "lifeline to korvalin-pc (descriptor"},
    WordsCase{"ClosedLifelineVirtualTime",  14, "",        true,  70, "was closed or replaced"},
    WordsCase{"ReplacedLifelineRealTime",   14, "replace", false, 70, "was closed or replaced"},
    WordsCase{"ReplacedLifelineVirtualTime",14, "replace", true,  70, "was closed or replaced"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A guest whose host has gone says so and ends with 69. The test is its host
// here: it makes the device, starts the guest on it, and hangs up.
class HostGone : public testing::TestWithParam<device::Clock> {};

TEST_P(HostGone, TheGuestSaysSoAndEndsWith69) {
    std::string dir = guests_dir("host_gone");
    device::Block* block;
    int memfd, pair[2];
    const char* reason = nullptr;
    ASSERT_TRUE(device::create(&block, &memfd, GetParam(), &reason)) << reason;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int parcel;
    ASSERT_TRUE(device::make_parcel(memfd, &parcel, &reason)) << reason;
    std::string var = std::to_string(parcel) + ":" + std::to_string(pair[1]), err = dir + "/guest.stderr";
    pid_t guest = fork();
    if (guest == 0) {
        fcntl(parcel, F_SETFD, 0);
        fcntl(pair[1], F_SETFD, 0);
        setenv("KORVALIN_DEVICE", var.c_str(), 1);
        setenv("KORVALIN_TEST_HOLD", "1", 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execl((dir + "/KORVALIN.001").c_str(), "KORVALIN.001", nullptr);
        _exit(127);
    }
    close(pair[1]);
    close(parcel);
    std::this_thread::sleep_for(300ms);  // at its retrace waits (virtual time: its first frame is never taken)
    close(pair[0]);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(guest, &status, WNOHANG) == guest; }, 2s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 69) << status;
    std::string said = bytes_of(err);
    EXPECT_EQ(said, "KORVALIN.001: korvalin-pc has gone, nobody shows this screen; ending\n");
    close(memfd);
}

INSTANTIATE_TEST_SUITE_P(BothClocks, HostGone, testing::Values(device::Clock::real, device::Clock::virtual_time),
                         [](const auto& info) {
                             return info.param == device::Clock::real ? "RealTime" : "VirtualTime";
                         });

// Space (SIGUSR1 for scripts) stops the show's clock; '.' (SIGUSR2) lets one
// retrace pass; nothing is lost or skipped.
TEST(Pause, APausedAndSteppedRunGivesTheFramesOfAnUnpausedOne) {
    std::string dir = guests_dir("pause");
    std::string guest = misbehaving(dir, 15);
    testkit::Run reference = testkit::run_frames(guest, "reference", {}, "", {"400"});
    ASSERT_EQ(reference.status, 0);
    ASSERT_EQ(reference.frames, 405u);
    std::string out = dir + "/frames";
    Host host({"--frames", out, guest, "400"}, {.dir = dir});
    ASSERT_TRUE(eventually([&] { return png_count(out) > 0; }, 5s));
    kill(host.pid, SIGUSR1);
    std::this_thread::sleep_for(200ms);
    size_t at_pause = png_count(out);
    ASSERT_LT(at_pause, 400u) << "the run ended before the pause";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(png_count(out), at_pause) << "frames went on while paused";
    for (size_t step = 1; step <= 3; ++step) {
        kill(host.pid, SIGUSR2);
        EXPECT_TRUE(eventually([&] { return png_count(out) == at_pause + step; }, 2s)) << "step " << step;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(png_count(out), at_pause + 3) << "one frame a step";
    kill(host.pid, SIGUSR1);
    ASSERT_EQ(host.wait_for_end(20s), 0) << host.stderr_text();
    ASSERT_EQ(png_count(out), reference.frames);
    for (size_t i = 0; i < reference.frames; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/%06zu.png", i);
        ASSERT_EQ(bytes_of(out + name), bytes_of(reference.dir + name)) << "frame " << i;
    }
}

TEST(Pause, InRealTimeEveryGuestWaits) {
    std::string dir = guests_dir("pause_real");
    Host host({"--display", "none", misbehaving(dir, 15), "70"}, {.dir = dir});  // 75 retraces: 1.07 s
    ASSERT_TRUE(eventually([&] { return show_processes().size() >= 2; }, 3s));
    std::this_thread::sleep_for(200ms);
    kill(host.pid, SIGUSR1);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << "the show ran on while paused";
    kill(host.pid, SIGUSR1);
    EXPECT_EQ(host.wait_for_end(3s), 0) << host.stderr_text();
}

// Reach: what another process can get at. Run as an unprivileged user (root
// reads anything), the host and its guests, and a prober of the same user.
uid_t prober_user() { return geteuid() == 0 ? 65534 : 0; }

// How many of /proc/<pid>/fd/0..31 a process of that user can open.
int openable_descriptors(pid_t pid) {
    pid_t child = fork();
    if (child == 0) {
        if (uid_t u = prober_user(); u && (setgid(u) != 0 || setuid(u) != 0)) _exit(255);
        int n = 0;
        for (int fd = 0; fd < 32; ++fd) {
            int f = open(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
            if (f >= 0) ++n, close(f);
        }
        _exit(n);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Reach, TheShowsDescriptorsAreClosedToOtherProcessesOfItsUser) {
    std::string dir = guests_dir("reach");
    fs::permissions(dir, fs::perms::all);  // the unprivileged host writes here
    Host host({"--display", "none", dir + "/KORVALIN.001"}, {.dir = dir, .hold = "1", .user = prober_user()});
    pid_t guest = await_process("KORVALIN.001", 3s);
    ASSERT_GT(guest, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(openable_descriptors(host.pid), 0) << "the host's";
    EXPECT_EQ(openable_descriptors(guest), 0) << "the guest's";
    // The prober itself can open a plain process's: the check sees what it should.
    Host plain({"--display", "none", "/bin/sleep", "5"}, {.dir = dir, .user = prober_user()});
    pid_t sleeper = await_process("sleep", 3s);
    ASSERT_GT(sleeper, 0);
    EXPECT_GT(openable_descriptors(sleeper), 0) << "a process that is not the show's";
    kill(host.pid, SIGTERM);
    kill(plain.pid, SIGTERM);
    EXPECT_EQ(host.wait_for_end(2s), 128 + SIGTERM);
    EXPECT_EQ(plain.wait_for_end(2s), 128 + SIGTERM);
}

// A process of the show's user spinning on the programs it starts: it opens
// every descriptor of each new program it can through /proc/<pid>/fd and
// maps a block-sized one. Gives how many programs it reached so; ends once
// `runner` has gone.
int race_for_the_device(pid_t runner) {
    pid_t child = fork();
    if (child == 0) {
        if (uid_t u = prober_user(); u && (setgid(u) != 0 || setuid(u) != 0)) _exit(255);
        std::string list = "/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children";
        std::vector<pid_t> won;
        for (;;) {
            std::ifstream f(list);
            if (!f) break;
            for (pid_t p; f >> p;) {
                if (std::find(won.begin(), won.end(), p) != won.end()) continue;
                for (int fd = 3; fd < 10; ++fd) {
                    int d = open(("/proc/" + std::to_string(p) + "/fd/" + std::to_string(fd)).c_str(), O_RDWR);
                    if (d < 0) continue;
                    void* m = mmap(nullptr, device::MapSize, PROT_READ | PROT_WRITE, MAP_SHARED, d, 0);
                    if (m != MAP_FAILED && static_cast<device::Block*>(m)->magic == device::Magic) won.push_back(p);
                    if (m != MAP_FAILED) munmap(m, device::MapSize);
                    close(d);
                }
            }
        }
        _exit(int(std::min<size_t>(won.size(), 254)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Reach, AProcessOfTheSameUserNeverWinsTheRaceForANewProgramsDevice) {
    std::string dir = guests_dir("race");
    fs::permissions(dir, fs::perms::all);
    std::string runner = misbehaving(dir, 17);
    Host host({"--virtual-time", "--display", "none", runner, "200"}, {.dir = dir, .user = prober_user()});
    pid_t pid = await_process("guest.17", 3s);
    ASSERT_GT(pid, 0);
    int won = 0;
    std::thread racer([&] { won = race_for_the_device(pid); });
    EXPECT_EQ(host.wait_for_end(30s), 0) << host.stderr_text();
    racer.join();
    EXPECT_EQ(won, 0) << "of 200 programs started, so many had their device opened";
}

// "Next part" ends only a process of the show, whatever a guest names.
TEST(Reach, NextPartEndsOnlyAProcessOfTheShow) {
    std::string dir = guests_dir("next_outside");
    pid_t outsider = fork();
    if (outsider == 0) {
        execl("/bin/sleep", "sleep", "10", nullptr);
        _exit(127);
    }
    Host host({"--display", "none", misbehaving(dir, 16), std::to_string(outsider)}, {.dir = dir, .hold = "16"});
    ASSERT_TRUE(eventually([&] { return show_processes().size() >= 3; }, 3s)) << "the outsider, host and guest";
    std::this_thread::sleep_for(100ms);
    kill(host.pid, SIGRTMIN);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(waitpid(outsider, nullptr, WNOHANG), 0) << "a process outside the show was ended";
    EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0);
    kill(outsider, SIGKILL);
    waitpid(outsider, nullptr, 0);
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.wait_for_end(2s), 128 + SIGTERM);
}

// A korvalin-pc inside a show hands its guest only its own device.
TEST(Reach, ANestedHostHandsOnOnlyItsOwnDevice) {
    std::string dir = testkit::scratch_dir("nested");
    std::string list = dir + "/fds.txt";
    testkit::HostRun run = testkit::run_host({"--virtual-time", testkit::show_dir() + "/korvalin-pc", "--virtual-time",
                                              "/bin/sh", "-c", "ls -l /proc/self/fd > " + list});
    ASSERT_EQ(run.status, 0) << run.err;
    // Its own parcel and lifeline, and no device open: that waits in the parcel.
    std::string fds = bytes_of(list);
    size_t sockets = 0;
    for (size_t at = 0; (at = fds.find("socket:", at)) != std::string::npos; ++at) ++sockets;
    EXPECT_EQ(sockets, 2u) << fds;
    EXPECT_EQ(fds.find("korvalin-device"), std::string::npos) << fds;
}

// A lifeline whose other end was made by a process not above the guest is
// no host's: the guest leaves that device alone and runs under a host of its own.
TEST(Reach, AGuestRefusesALifelineNotMadeAboveIt) {
    std::string dir = guests_dir("forged");
    fs::create_symlink(testkit::show_dir() + "/korvalin-pc", dir + "/korvalin-pc");
    device::Block* block;
    int memfd, carrier[2];
    const char* reason = nullptr;
    ASSERT_TRUE(device::create(&block, &memfd, device::Clock::virtual_time, &reason)) << reason;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, carrier), 0);
    // A sibling makes the socket pair and hands one end over.
    pid_t maker = fork();
    if (maker == 0) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) _exit(1);
        _exit(device::send_descriptor(carrier[1], pair[1]) ? 0 : 1);
    }
    int made = 0;
    waitpid(maker, &made, 0);
    ASSERT_EQ(made, 0);
    int lifeline = device::receive_descriptor(carrier[0]);
    ASSERT_GE(lifeline, 0);
    fcntl(lifeline, F_SETFD, 0);
    int parcel;
    ASSERT_TRUE(device::make_parcel(memfd, &parcel, &reason)) << reason;
    std::string var = std::to_string(parcel) + ":" + std::to_string(lifeline), err = dir + "/guest.stderr";
    pid_t guest = fork();
    if (guest == 0) {
        fcntl(parcel, F_SETFD, 0);
        setenv("KORVALIN_DEVICE", var.c_str(), 1);
        dup2(open("/dev/null", O_WRONLY), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execl((dir + "/KORVALIN.001").c_str(), "KORVALIN.001", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(guest, &status, WNOHANG) == guest; }, 10s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(bytes_of(err).find("its lifeline leads to no host above this program"), std::string::npos)
        << bytes_of(err);
    EXPECT_EQ(block->mode, ModeText) << "the guest drew on the forged device";
    EXPECT_EQ(block->owner[0], 0);
}

}  // namespace
