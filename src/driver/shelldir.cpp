#include "driver/shelldir.h"

#include "sys/fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view SHELL_PREFIX = "shell.";

// The process id in a name "shell.PID", or 0.
long shellPid(std::string_view name)
{
    if (name.substr(0, SHELL_PREFIX.size()) != SHELL_PREFIX) return 0;
    std::string_view digits = name.substr(SHELL_PREFIX.size());
    if (digits.empty() || digits.size() > 9) return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the go script and the directory of every shell whose process is gone. Only what the
// function puts there is removed: a directory holding anything else stays.
void removeDeadShells(const std::string& parent)
{
    const Fd pfd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!pfd) return;
    Fd listed(dup(pfd.get()));
    DIR* d = listed ? fdopendir(listed.get()) : nullptr;
    if (d) listed.release(); // the stream's now
    while (dirent* e = d ? readdir(d) : nullptr) {
        long pid = shellPid(e->d_name);
        if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const Fd sfd(openat(pfd.get(), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!sfd) continue;
        unlinkat(sfd.get(), "qop.go", 0);
        unlinkat(pfd.get(), e->d_name, AT_REMOVEDIR);
    }
    if (d) closedir(d);
}

} // namespace

void prepareGoDirectory(const std::string& dir)
{
    if (dir.empty()) return;
    const std::size_t slash = dir.rfind('/');
    const bool ofAShell =
        slash != std::string::npos && slash > 0 && shellPid(std::string_view(dir).substr(slash + 1)) > 0;
    if (!ofAShell) return;
    if (mkdir(dir.c_str(), 0700) == 0) {
        removeDeadShells(dir.substr(0, slash));
        return;
    }
    // Most often it is there already, made at the shell's first jump.
    if (errno != ENOENT) return;
    for (std::size_t at = dir.find('/', 1); at != std::string::npos && at <= slash;
         at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0777);
    if (mkdir(dir.c_str(), 0700) == 0) removeDeadShells(dir.substr(0, slash));
}
