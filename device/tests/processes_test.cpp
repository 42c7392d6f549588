// The end of the processes below us, also of a tree larger than one walk
// of it holds.
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "processes.h"

namespace {

// A process with more children than a walk holds: they are all found, and
// all ended and reaped, over several walks.
TEST(ProcessWalk, EndsATreeLargerThanOneWalk) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // the children come back to us as their parent ends
    int made_pipe[2];
    ASSERT_EQ(pipe(made_pipe), 0);
    if (fork() == 0) {
        uint32_t made = 0;
        for (; made < device::WalkSize + 100; ++made) {
            pid_t child = fork();
            if (child < 0) break;
            if (child == 0) {
                pause();
                _exit(0);
            }
        }
        (void)!write(made_pipe[1], &made, sizeof made);
        pause();
        _exit(0);
    }
    uint32_t made = 0;
    ASSERT_EQ(read(made_pipe[0], &made, sizeof made), ssize_t(sizeof made));
    close(made_pipe[0]);
    close(made_pipe[1]);
    EXPECT_GT(made, device::WalkSize) << "too few processes could start";
    EXPECT_EQ(device::descendants(getpid()).size(), made + 1);
    EXPECT_EQ(device::end_descendants(10'000), 0u);
    EXPECT_EQ(device::descendants(getpid()).size(), 0u);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
