#include "driver/shelldir.h"

#include "sys/dirwalk.h"
#include "sys/fs.h"
#include "sys/process.h"

#include <cerrno>
#include <string_view>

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
    const Directory dir = Directory::open(nullptr, parent.c_str());
    if (!dir.isOpen()) return;
    DirReader reader;
    reader.start(dir);
    DirEntry e;
    while (reader.next(e)) {
        if (!processGone(shellPid(e.name))) continue;
        const std::string name(e.name);
        const Directory shell = Directory::open(&dir, name.c_str());
        if (!shell.isOpen()) continue;
        removeFileAt(shell, "qop.go");
        removeEmptyDirectoryAt(dir, name.c_str());
    }
}

} // namespace

void prepareGoDirectory(const std::string& dir)
{
    if (dir.empty()) return;
    const std::size_t slash = dir.rfind('/');
    const bool ofAShell =
        slash != std::string::npos && slash > 0 && shellPid(std::string_view(dir).substr(slash + 1)) > 0;
    if (!ofAShell) return;
    if (makeDirectory(dir, 0700, true) == 0) {
        removeDeadShells(dir.substr(0, slash));
        return;
    }
    // Most often it is there already, made at the shell's first jump.
    if (errno != ENOENT) return;
    for (std::size_t at = dir.find('/', 1); at != std::string::npos && at <= slash;
         at = dir.find('/', at + 1))
        makeDirectory(dir.substr(0, at), 0777, true);
    if (makeDirectory(dir, 0700, true) == 0) removeDeadShells(dir.substr(0, slash));
}
