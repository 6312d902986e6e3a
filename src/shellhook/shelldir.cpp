#include "shellhook/shelldir.h"

#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/process.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view SHELL_PREFIX = "shell.";
constexpr const char* GO_SCRIPT = "qop.go";
constexpr const char* GO_SCRIPT_NEW = "qop.go.new";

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

// Removes the go script and the directory of every process that is gone, but for the one just made.
// Only what qop and the function put there is removed: a directory holding anything else stays.
void removeDeadShells(const Directory& parent, std::string_view keep)
{
    const Directory dir = Directory::open(&parent, ".");
    if (!dir.isOpen()) return;
    DirReader reader;
    reader.start(dir);
    DirEntry e;
    while (reader.next(e)) {
        if (e.name == keep || !processGone(shellPid(e.name))) continue;
        const std::string name(e.name);
        const Directory shell = Directory::open(&dir, name.c_str());
        if (!shell.isOpen()) continue;
        removeFileAt(shell, GO_SCRIPT);
        removeFileAt(shell, GO_SCRIPT_NEW);
        removeEmptyDirectoryAt(dir, name.c_str());
    }
}

enum class Role { Above, Parent, Shell };

// Why another user could put something into the directory, or nullptr when nobody can.
const char* unsafeBecause(const DirStatus& st, Role role)
{
    if (S_ISLNK(st.mode)) return "it is a symbolic link";
    if (!st.isDirectory) return "it is not a directory";
    const unsigned me = geteuid();
    if (st.owner != me && (role != Role::Above || st.owner != 0)) return "it belongs to another user";
    const bool othersWrite = role == Role::Above ? (st.mode & S_IWOTH) && !(st.mode & S_ISVTX)
                                                 : (st.mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite) return "other users may write to it";
    if (role == Role::Shell && (st.mode & 077) != 0) return "other users may enter it";
    return nullptr;
}

bool refuse(const std::string& path, const char* why)
{
    printError("Unsafe directory %s for the go script: %s.\n", path.c_str(), why);
    return false;
}

// Opens name below parent (path names it) without following a link, as a place, and checks it.
// made tells whether it had to be made.
bool openChecked(const Directory& parent, const std::string& path, const char* name, Role role,
                 Directory& out, bool* made = nullptr)
{
    out = Directory::openForStatus(&parent, name);
    if (!out.isOpen() && errno == ENOENT && made) {
        if (int err = makeDirectoryAt(parent, name, 0700); err != 0 && err != EEXIST) {
            printError("Unable to create directory %s: %s\n", path.c_str(), errorText(err));
            return false;
        }
        *made = true;
        out = Directory::openForStatus(&parent, name);
    }
    if (!out.isOpen()) {
        printError("%s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    DirStatus st;
    if (int err = statusOf(out, st); err != 0) {
        printError("%s: %s\n", path.c_str(), errorText(err));
        return false;
    }
    if (const char* why = unsafeBecause(st, role)) {
        out.close();
        return refuse(path, why);
    }
    return true;
}

// Makes the missing directories of path, as the user's own folders are made (the umask decides).
void makeWithParents(const std::string& path)
{
    if (path.size() <= 1 || isDirectory(path, true)) return;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) makeWithParents(path.substr(0, slash));
    // Quietly: resolving the folder next reports one that could not be made.
    (void)makeDirectory(path, 0777);
}

} // namespace

bool openGoDirectory(const std::string& path, Directory& dir)
{
    dir.close();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || shellPid(std::string_view(path).substr(slash + 1)) <= 0)
        return true;
    const std::string parent = path.substr(0, slash);
    const std::size_t parentSlash = parent.rfind('/');
    if (parentSlash == std::string::npos) return true;
    const std::string above = parentSlash == 0 ? "/" : parent.substr(0, parentSlash);

    // The directories above are checked as the system reaches them: every link resolved first, then
    // each step opened without following one, so that a link swapped in meanwhile is refused.
    makeWithParents(above);
    std::string real;
    if (!resolvedPath(above, real)) {
        printError("%s: %s\n", above.c_str(), errorText(errno));
        return false;
    }
    Directory at = Directory::openForStatus(nullptr, "/");
    std::string reached;
    for (std::size_t from = 1; at.isOpen();) {
        DirStatus st;
        if (statusOf(at, st) != 0) break;
        if (const char* why = unsafeBecause(st, Role::Above))
            return refuse(reached.empty() ? "/" : reached, why);
        if (from >= real.size()) break;
        std::size_t end = real.find('/', from);
        if (end == std::string::npos) end = real.size();
        const std::string name = real.substr(from, end - from);
        reached = real.substr(0, end);
        at = Directory::openForStatus(&at, name.c_str());
        if (!at.isOpen() && errno == ELOOP) return refuse(reached, "it is a symbolic link");
        from = end + 1;
    }
    if (!at.isOpen()) {
        printError("%s: %s\n", real.c_str(), errorText(errno));
        return false;
    }

    Directory own;
    bool made = false;
    if (!openChecked(at, parent, parent.c_str() + parentSlash + 1, Role::Parent, own, &made)) return false;
    made = false;
    if (!openChecked(own, path, path.c_str() + slash + 1, Role::Shell, dir, &made)) return false;
    if (made) removeDeadShells(own, path.c_str() + slash + 1);
    // What is left from before was written for a process that is gone (the id is in use again) or
    // was never sourced: the function must not source it after this run.
    removeFileAt(dir, GO_SCRIPT);
    return true;
}
