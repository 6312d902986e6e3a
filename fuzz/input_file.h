// The fuzz input as a file: the parsers under test read their files by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// An anonymous memory file holding one input, named by its /proc path; nothing touches the disk.
class InputFile
{
  public:
    InputFile(const std::uint8_t* data, std::size_t size)
    {
        fd_ = memfd_create("qop-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        for (std::size_t done = 0; done < size;) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() { close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    std::string path_;
};

inline void check(bool condition)
{
    if (!condition) std::abort();
}

// Points standard output at the null device: the code under test prints what the checks do not need.
inline void silenceStandardOutput()
{
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
}
