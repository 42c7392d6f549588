// The show under faults: signals, killed programs, a killed host, broken part files.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "testkit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The processes whose current directory is `dir`: every process of a show
// started there.
std::vector<pid_t> processes_in(const std::string& dir) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        pid_t pid = atoi(e.path().filename().c_str());
        if (pid <= 0) continue;
        fs::path cwd = fs::read_symlink(e.path() / "cwd", ec);
        if (!ec && cwd == dir) found.push_back(pid);
    }
    return found;
}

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

// korvalin-pc started in the background in `dir`.
struct Host {
    pid_t pid = -1;
    Host(const std::string& dir, std::vector<std::string> args, const char* hold = nullptr) {
        args.insert(args.begin(), testkit::show_dir() + "/korvalin-pc");
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (hold) setenv("KORVALIN_TEST_HOLD", hold, 1);
            unsetenv("KORVALIN_DEVICE");
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Its exit status, or -1 if it has not ended within `limit`.
    int wait_for_end(std::chrono::milliseconds limit) {
        int status = 0;
        bool done = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!done) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

std::string guests_dir(const std::string& name) {
    std::string dir = testkit::scratch_dir(name);
    for (int n = 1; n <= 7; ++n) fs::copy_file(TEST_GUEST, dir + "/KORVALIN.00" + std::to_string(n));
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
    if (!fs::exists(program)) GTEST_SKIP() << c.program << " is not built";
    Host host(dir, {"--display", "none", program});
    ASSERT_TRUE(eventually([&] { return processes_in(dir).size() >= 2; }, 3s)) << "the guest did not start";
    std::this_thread::sleep_for(300ms);  // well inside the part, or inside a pause
    auto sent = Clock::now();
    kill(host.pid, c.sig);
    int status = host.wait_for_end(2s);
    auto took = Clock::now() - sent;
    EXPECT_EQ(status, 128 + c.sig);
    EXPECT_LT(took, 500ms);
    EXPECT_TRUE(processes_in(dir).empty()) << "a process of the show survived";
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

TEST(Faults, AKilledPartIsPassedOverAndTheLauncherEndsWithZero) {
    std::string dir = guests_dir("killed_part");
    std::string launcher = testkit::show_dir() + "/KORVALIN";
    Host host(dir, {"--frames", dir + "/frames", launcher}, "4");
    pid_t part = -1;
    ASSERT_TRUE(eventually(
        [&] {
            for (pid_t p : processes_in(dir))
                if (program_of(p) == "KORVALIN.004") part = p;
            return part > 0;
        },
        5s));
    std::this_thread::sleep_for(100ms);
    kill(part, SIGKILL);
    EXPECT_EQ(host.wait_for_end(10s), 0);
    // The parts after it still ran: the last frame is 007's colour.
    std::vector<std::string> frames;
    for (const auto& e : fs::directory_iterator(dir + "/frames")) frames.push_back(e.path().string());
    std::sort(frames.begin(), frames.end());
    ASSERT_FALSE(frames.empty());
    testkit::Image last = testkit::load_png(frames.back());
    ASSERT_TRUE(last.graphics());
    EXPECT_EQ(last.at(0, 0), 47);
}

class KilledHost : public testing::TestWithParam<bool> {};

TEST_P(KilledHost, LeavesNoGuestRunningUnseen) {
    bool virtual_time = GetParam();
    std::string dir = guests_dir("killed_host");
    std::vector<std::string> args = {virtual_time ? "--virtual-time" : "--display", testkit::show_dir() + "/KORVALIN"};
    if (!virtual_time) args.insert(args.begin() + 1, "none");
    Host host(dir, args, "1");
    ASSERT_TRUE(eventually([&] { return processes_in(dir).size() >= 3; }, 3s)) << "host, launcher and part";
    std::this_thread::sleep_for(200ms);
    kill(host.pid, SIGKILL);
    waitpid(host.pid, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return processes_in(dir).empty(); }, 1s)) << "guests ran on without a host";
}

INSTANTIATE_TEST_SUITE_P(BothClocks, KilledHost, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "VirtualTime" : "RealTime"; });

TEST(Faults, PartFilesThatAreNoProgramsAreSkipped) {
    std::string dir = testkit::scratch_dir("broken_parts");
    for (int n : {1, 2, 5, 7}) fs::copy_file(TEST_GUEST, dir + "/KORVALIN.00" + std::to_string(n));
    std::ofstream(dir + "/KORVALIN.003").close();  // empty, but executable
    fs::permissions(dir + "/KORVALIN.003", fs::perms::owner_all);
    fs::create_directory(dir + "/KORVALIN.004");
    std::ofstream(dir + "/KORVALIN.006") << "#!/bin/sh\necho should not run\n";  // no run bit
    testkit::Run run = testkit::run_frames("KORVALIN", "launcher", {}, dir);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    std::vector<int> kinds;
    for (size_t i = 0; i < run.frames; ++i) {
        testkit::Image f = run.frame(i);
        int kind = f.graphics() ? f.at(0, 0) : -1;
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<int>{41, -1, 42, -1, 45, -1, 47}));
}

}  // namespace
