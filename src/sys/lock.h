// Advisory locks that serialise the read-modify-write of a data file between concurrent runs.
#pragma once

#include "sys/fd.h"

#include <chrono>
#include <string>

// How long a run waits for another run's lock before it gives up on its update. Long enough for any
// rewrite or small scan; short enough that a stuck holder never holds up a jump noticeably.
inline constexpr std::chrono::milliseconds LOCK_WAIT{2000};

// An exclusive flock on a lock file beside a data file (".NAME.lock" next to NAME, after following
// symbolic links), never on the data file itself, which gets replaced by rename. Readers take no lock:
// they see the old or the new file whole. A lock that this process already holds is taken again
// without waiting, so a caller may hold it across several steps that each lock the file.
class FileLock
{
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Waits at most wait for the lock. False after a time-out, reported as "Unable to write file %s:
    // Locked by another process; left unchanged." unless quiet. Where no lock file can be made (a
    // directory that may not be written), the data file itself is locked if it exists: it can then
    // only be overwritten in place, never replaced. Without either, the caller goes on unlocked.
    bool acquire(const std::string& dataPath, bool quiet = false, std::chrono::milliseconds wait = LOCK_WAIT);
    void release();
    bool held() const { return fd_ || nested_; }

  private:
    Fd fd_;
    bool nested_ = false;
    std::string key_;
};

// Whether this process holds the lock that guards dataPath.
bool lockHeld(const std::string& dataPath);

// The path of the lock file that guards dataPath.
std::string lockFilePath(const std::string& dataPath);
