/*
 * Lets tests that depend on file permissions run as an ordinary user when the test process is
 * root, whom permission bits do not stop. Dropping privileges cannot be undone, so it is done in a
 * forked child, which reports back by exit status, and the test process stays root. handOver needs
 * root and has to come before the drop. When the process is not root, handOver does nothing and
 * runUnprivileged calls the body directly.
 */
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exit status of a child that could not drop its privileges.
constexpr int CANNOT_DROP = 77;

} // namespace

bool runningAsRoot()
{
    return geteuid() == 0;
}

std::string dropPrivileges()
{
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. An empty result means success.
    if (setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (setgid(UNPRIVILEGED_ID) != 0) return std::string("setgid: ") + std::strerror(errno);
    if (setuid(UNPRIVILEGED_ID) != 0) return std::string("setuid: ") + std::strerror(errno);
    // A system that let root keep its powers would make every permission test pass for nothing.
    if (geteuid() != UNPRIVILEGED_ID || setuid(0) == 0) return "the dropped privileges could be taken back";
    return "";
}

std::string unprivilegedRunImpossible()
{
    if (!runningAsRoot()) return "";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::string("pipe: ") + std::strerror(errno);
    pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(pipeFds[0]);
        std::string why = dropPrivileges();
        // When the drop worked, why is empty; writing 0 bytes is no error, and the child exits
        // with 0.
        if (write(pipeFds[1], why.data(), why.size()) < 0) _exit(CANNOT_DROP);
        _exit(why.empty() ? 0 : CANNOT_DROP);
    }
    // The read loop ends only when no write end is open, so the parent closes its own first.
    close(pipeFds[1]);
    std::string why;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        why.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return "running as root and unable to drop to uid " + std::to_string(UNPRIVILEGED_ID) + " (" +
           (why.empty() ? "the child process failed" : why) + ")";
}

void handOver(const std::string& top)
{
    if (!runningAsRoot()) return;
    auto give = [](const fs::path& p) {
        // lchown changes a symbolic link itself, not its target, which may lie outside the tree.
        if (lchown(p.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0)
            ADD_FAILURE() << "lchown " << p << ": " << std::strerror(errno);
    };
    give(top);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        give(it->path());
    if (ec) ADD_FAILURE() << "walking " << top << ": " << ec.message();
}

// Under root the body works on a copy of the test's memory, so variables it sets are lost to the
// caller; results have to go through files or expectations.
void runUnprivileged(const std::function<void()>& body)
{
    if (!runningAsRoot()) {
        body();
        return;
    }
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork: " << std::strerror(errno);
    if (pid == 0) {
        // The tests may run from a directory that only root can reach; the body works with absolute paths.
        if (chdir("/") != 0) _exit(1);
        std::string why = dropPrivileges();
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::fflush(stderr);
            _exit(CANNOT_DROP);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // gtest failures recorded in the child do not reach the parent, so the status carries
        // them. _exit keeps the child from returning into the test runner.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only if the child exited by itself, hence the ASSERT.
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part was killed by signal " << WTERMSIG(status);
    // CANNOT_DROP fails both checks; this one names the cause.
    EXPECT_NE(WEXITSTATUS(status), CANNOT_DROP) << "the unprivileged part could not drop its privileges";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed (its failures are printed above)";
}
