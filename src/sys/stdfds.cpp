#include "sys/stdfds.h"

#include "sys/fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void ensureStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is fd itself, since every lower one is open by now: that one stays.
        Fd opened(open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        if (opened.get() == fd) opened.release();
    }
}

bool discardStandardOutput()
{
    std::fflush(stdout);
    const Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return null && dup2(null.get(), STDOUT_FILENO) >= 0;
}
