#include "sys/lock.h"

#include "sys/file.h"
#include "sys/messages.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// flock(2). The C library declares it in <sys/file.h>, which this project's own sys/file.h shadows on
// the include path; its constants come with <fcntl.h>.
int lockFile(int fd, int operation)
{
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// Locks this process holds, by key, with the number of holders: flock would make a second descriptor
// on the same file wait for the first.
std::map<std::string, int>& heldLocks()
{
    static std::map<std::string, int> held;
    return held;
}

Fd openLockFile(const std::string& path)
{
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666));
    // Someone else's lock file may be readable only; a shared flock needs no more.
    if (!fd && errno == EACCES) fd.reset(::open(path.c_str(), O_RDONLY | flags));
    if (!fd) return fd;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

bool cannotCreateHere(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

} // namespace

std::string lockFilePath(const std::string& dataPath)
{
    std::string target;
    if (!followLinks(dataPath, target)) target = dataPath;
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + ".lock";
}

bool lockHeld(const std::string& dataPath)
{
    const auto& locks = heldLocks();
    if (locks.empty()) return false; // without looking at the file system
    if (locks.count(lockFilePath(dataPath))) return true;
    std::string target;
    return followLinks(dataPath, target) && locks.count(target) != 0;
}

bool FileLock::acquire(const std::string& dataPath, bool quiet, std::chrono::milliseconds wait)
{
    release();
    // A device (the null device standing in for a data file) is written as it stands, never replaced:
    // there is nothing to guard, and no lock file belongs beside it.
    std::string resolved;
    struct stat st;
    if (followLinks(dataPath, resolved) && stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
        return true;
    std::string key = lockFilePath(dataPath);
    auto& locks = heldLocks();
    if (auto it = locks.find(key); it != locks.end()) {
        ++it->second;
        key_ = key;
        nested_ = true;
        return true;
    }
    Fd fd = openLockFile(key);
    if (!fd && cannotCreateHere(errno)) {
        // No lock file can be made beside it: nothing can be renamed over the data file either, so the
        // file itself may carry the lock.
        std::string target;
        if (!followLinks(dataPath, target)) return true;
        key = target;
        if (auto it = locks.find(key); it != locks.end()) {
            ++it->second;
            key_ = key;
            nested_ = true;
            return true;
        }
        fd.reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat opened;
        if (fd && (fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))) fd.reset();
    }
    // Nothing to lock on: a missing directory or file, which the write reports in its own words.
    if (!fd) return true;

    auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    while (lockFile(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // A file system without flock: go on as before, unlocked.
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (!quiet)
                printError("Unable to write file %s: Locked by another process; left unchanged.\n",
                           dataPath.c_str());
            return false;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(32)) pause *= 2;
    }
    fd_ = std::move(fd);
    key_ = key;
    locks[key_] = 1;
    return true;
}

void FileLock::release()
{
    if (!held()) return;
    auto& locks = heldLocks();
    if (auto it = locks.find(key_); it != locks.end() && --it->second == 0) locks.erase(it);
    fd_.reset();
    nested_ = false;
    key_.clear();
}
