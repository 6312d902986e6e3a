/*
 * Checks that an Fd closes its descriptor once, whether it is moved, released, reset or closed, by
 * asking the kernel about the raw number.
 */
#include "sys/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

bool isOpen(int fd)
{
    // F_GETFD changes nothing and fails for a number that is not open.
    return fcntl(fd, F_GETFD) >= 0;
}

int openNull()
{
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(Fd, ClosesOnceWhoeverHoldsItLast)
{
    int raw;
    {
        Fd a(openNull());
        raw = a.get();
        ASSERT_TRUE(a);
        Fd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        Fd c;
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));
}

TEST(Fd, ReleaseGivesUpAndResetClosesTheOldOne)
{
    Fd a(openNull());
    const int first = a.get();
    const int kept = a.release();
    EXPECT_FALSE(a);
    EXPECT_TRUE(isOpen(kept));
    a.reset(kept);
    // Opened while the first is still open: the kernel gives out the lowest free number, so
    // otherwise both could be the same and the check on first would mean nothing.
    const int second = openNull();
    errno = EINTR;
    a.reset(second);
    EXPECT_EQ(errno, EINTR); // an error being reported survives the close
    EXPECT_FALSE(isOpen(first));
    EXPECT_EQ(a.get(), second);
    Fd other(openNull());
    const int third = other.get();
    a = std::move(other);
    EXPECT_FALSE(isOpen(second));
    EXPECT_EQ(a.get(), third);
}

TEST(Fd, CloseGivesTheStatus)
{
    Fd a(openNull());
    const int raw = a.get();
    EXPECT_EQ(a.close(), 0);
    EXPECT_FALSE(a);
    EXPECT_FALSE(isOpen(raw));
    // The status is returned as an error number; an empty Fd gives EBADF.
    EXPECT_EQ(a.close(), EBADF);
}

} // namespace
