#include "sys/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Process, GoneOnlyOnceReaped)
{
    EXPECT_FALSE(processGone(getpid()));
    EXPECT_FALSE(processGone(0)); // no process id: nothing to say it is gone
    EXPECT_FALSE(processGone(1)); // another user's process is still there
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(processGone(child));
}

} // namespace
