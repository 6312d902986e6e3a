#include "sys/stdfds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child: closes the given standard descriptors, makes them valid, and reports through its exit
// status whether every one of them is the null device and a file opened next gets a higher number.
int childWithClosed(std::initializer_list<int> closed)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : closed)
            close(fd);
        ensureStandardDescriptors();
        struct stat null;
        if (stat("/dev/null", &null) != 0) _exit(2);
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat st;
            if (fstat(fd, &st) != 0) _exit(3);
            bool wasClosed = false;
            for (int c : closed)
                wasClosed = wasClosed || c == fd;
            if (wasClosed && st.st_rdev != null.st_rdev) _exit(4);
        }
        int next = open("/dev/null", O_RDONLY);
        _exit(next > 2 ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StandardDescriptors, ClosedOnesAreOpenedToTheNullDevice)
{
    EXPECT_EQ(childWithClosed({}), 0);
    EXPECT_EQ(childWithClosed({1}), 0);
    EXPECT_EQ(childWithClosed({0, 2}), 0);
    EXPECT_EQ(childWithClosed({0, 1, 2}), 0);
}

} // namespace
