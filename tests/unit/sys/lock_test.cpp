/*
 * These tests check that a lock is taken on a hidden file next to the data file, shared within one
 * process and exclusive between processes. One helper probes a lock through a fresh open, and
 * another forks a child that holds the lock until it is killed. Waiting is checked against a
 * steady clock, with a lower and an upper bound.
 */
#include "sys/lock.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether another open file description could lock path now.
bool lockableFromElsewhere(const std::string& path)
{
    // flock ties a lock to the open file description, so this separate open conflicts even with a
    // lock held by the same process. Closing it drops whatever the probe obtained.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as lockable, so a true result does not prove that the
    // file exists.
    if (fd < 0) return true;
    bool free = syscall(SYS_flock, fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A child process that holds the lock of data until it is killed.
class OtherHolder
{
  public:
    // Returns only once the child has the lock: the child sends 'y' through the pipe after
    // acquiring, and the parent blocks in read until then.
    explicit OtherHolder(const std::string& data)
    {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            FileLock lock;
            bool got = lock.acquire(data, true);
            char c = got ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            // Keeps lock in scope, and so held, while the child sleeps.
            pause();
            _exit(0);
        }
        // Without closing this end, the read would never see the end of the pipe if the child died
        // before writing.
        close(ready[1]);
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c != 'y') throw std::runtime_error("holder failed");
        close(ready[0]);
    }
    ~OtherHolder()
    {
        // The kill has to come first, since the child does not end by itself and waitpid would
        // block. Its death closes its descriptors, which releases the lock.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_;
};

TEST(FileLock, LocksAFileBesideTheDataFileNeverTheDataFile)
{
    Sandbox box;
    std::string data = box.path("treedata.qop");
    Sandbox::write(data, "x\n");
    EXPECT_EQ(lockFilePath(data), box.path(".treedata.qop.lock"));
    {
        FileLock lock;
        ASSERT_TRUE(lock.acquire(data));
        EXPECT_TRUE(lock.held());
        EXPECT_FALSE(lockableFromElsewhere(box.path(".treedata.qop.lock")));
        EXPECT_TRUE(lockableFromElsewhere(data));
        // The same process takes it again at once, and keeps it until the outer holder lets go.
        {
            FileLock inner;
            auto t0 = std::chrono::steady_clock::now();
            // A wait of zero leaves no time for a release, so this succeeds only if the process's
            // own hold is recognized.
            EXPECT_TRUE(inner.acquire(data, false, std::chrono::milliseconds(0)));
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(lockableFromElsewhere(box.path(".treedata.qop.lock")));
        // The inner holder's end is not the outer one's: the hold still counts, and is taken again.
        EXPECT_TRUE(lockHeld(data));
        {
            FileLock again;
            EXPECT_TRUE(again.acquire(data, false, std::chrono::milliseconds(0)));
        }
    }
    EXPECT_TRUE(lockableFromElsewhere(box.path(".treedata.qop.lock")));
}

// The relative link target is resolved from the link's directory, so users of either name meet at
// one lock file.
TEST(FileLock, ALinkedDataFileIsLockedBesideItsTarget)
{
    Sandbox box;
    Sandbox::write(box.path("real/stack.qop"), "");
    ASSERT_EQ(symlink("real/stack.qop", box.path("stack.qop").c_str()), 0);
    EXPECT_EQ(lockFilePath(box.path("stack.qop")), box.path("real/.stack.qop.lock"));
}

TEST(FileLock, AnotherHolderIsWaitedForABoundedTimeOnly)
{
    Sandbox box;
    std::string data = box.path("stack.qop");
    // Declared after box, so the child is killed before the sandbox goes.
    OtherHolder holder(data);
    FileLock lock;
    testing::internal::CaptureStderr();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.acquire(data, false, std::chrono::milliseconds(200)));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to write file " + data + ": Locked by another process; left unchanged.\n");
    // Giving up early would fail the first bound; waiting far beyond the requested 200 ms would
    // fail the second.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_FALSE(lock.held());
}

TEST(FileLock, NoLockFileWithoutADirectoryOrForADeviceGoesOnUnlocked)
{
    Sandbox box;
    ASSERT_EQ(symlink("/dev/null", box.path("alias.qop").c_str()), 0);
    for (const std::string& data : {box.path("missing/treedata.qop"), box.path("alias.qop")}) {
        FileLock lock;
        // True here means that the caller may go on, not that a lock exists; held() tells the two
        // apart.
        EXPECT_TRUE(lock.acquire(data)) << data;
        EXPECT_FALSE(lock.held()) << data;
    }
}

} // namespace
