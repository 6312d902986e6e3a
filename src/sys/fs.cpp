/*
 * Wraps POSIX calls on paths so that callers deal in strings and plain results. Failures travel
 * three ways: making, entering or removing a directory returns a Status built from errno, asking
 * for the current directory or isDirectory prints a message (the latter unless quiet), and the
 * other path calls only return false or nonzero. Output parameters are written only after the
 * system call has succeeded, so a caller's old value survives its failure.
 */
#include "sys/fs.h"

#include "sys/locale.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The number arrives by value, so loading the locale cannot change which error is described, even
// if it alters errno. A later strerror call may overwrite the returned text.
const char* errorText(int err)
{
    useMessagesLocale();
    return std::strerror(err);
}

Status makeDirectory(const std::string& path, unsigned mode)
{
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
    return systemError("Unable to create directory", path, errno);
}

bool getCurrentDirectory(std::string& buffer)
{
    char buf[QOP_MAXPATH];
    if (getcwd(buf, sizeof buf) == nullptr) {
        // A directory deeper than any path can be entered by steps, but never named at once.
        printError("Unable to get current working directory: %s\n",
                   errorText(errno == ERANGE ? ENAMETOOLONG : errno));
        return false;
    }
    buffer.assign(buf);
    return true;
}

Status changeDirectory(const std::string& path)
{
    if (chdir(path.c_str()) == 0) return {};
    return systemError("Unable to change to directory", path, errno);
}

Status removeDirectory(const std::string& path)
{
    if (rmdir(path.c_str()) == 0) return {};
    return systemError("Unable to remove directory", path, errno);
}

int removeFile(const std::string& path)
{
    return unlink(path.c_str());
}

bool isDirectory(const std::string& path, bool quiet)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (!quiet) printError("%s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    return S_ISDIR(st.st_mode);
}

bool modificationTime(const std::string& path, std::time_t& when)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    when = st.st_mtime;
    return true;
}

bool setModificationTime(const std::string& path, std::time_t when)
{
    // Fractions of a second become 0, and modificationTime does not return them either, so a date
    // copied with the two loses its fraction.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool resolvedPath(const std::string& path, std::string& resolved)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
}

bool isGone(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    return errno == ENOENT || errno == ENOTDIR;
}

bool getCurPath(std::string& buffer)
{
    if (!getCurrentDirectory(buffer)) return false;
    normalisePath(buffer, QOP_MAXPATH);
    return true;
}

bool isDotEntry(std::string_view name)
{
    if (name.empty() || name[0] != '.') return false;
    // Drops one leading dot, or two: "../x" leaves "/x" and counts, while ".git" leaves "git" and
    // "..." leaves ".", which do not.
    std::string_view rest = name.substr(name.size() > 1 && name[1] == '.' ? 2 : 1);
    return rest.empty() || rest[0] == '/';
}
