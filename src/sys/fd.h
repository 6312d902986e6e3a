// Ownership of one file descriptor: closed exactly once, by whoever holds it last.
#pragma once

class Fd
{
  public:
    Fd() = default;
    // Takes over fd; a negative number holds nothing.
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what is held, ignoring a failure, and takes over fd.
    void reset(int fd = -1) noexcept;
    // Closes what is held: 0, or the error number (EBADF when nothing is held). After a write, a
    // failed close is a failed write. The descriptor is gone either way: Linux releases it even
    // when close is interrupted, so it is never closed twice.
    int close() noexcept;

  private:
    int fd_ = -1;
};
