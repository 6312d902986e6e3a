#include "sys/fd.h"

#include <cerrno>
#include <unistd.h>

void Fd::reset(int fd) noexcept
{
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno; // callers report the error that made them give the descriptor up
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

int Fd::close() noexcept
{
    const int fd = release();
    if (fd < 0) return EBADF;
    return ::close(fd) == 0 ? 0 : errno;
}
