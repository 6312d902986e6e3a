/*
 * Checks reading and writing of files through openForReading and OutputFile, above all that a
 * writer replaces a file completely or leaves it as it was. What is printed stays out of sight
 * until close succeeds; destroying the object, calling discard, a failed write or a kill in
 * between keeps the old content. Most tests therefore look at the file's content, at the directory
 * for leftovers and at the exact error text. The tests on write protection run as an ordinary
 * user, because permissions do not stop root.
 */
#include "sys/file.h"

#include "support/filesize.h"
#include "support/sandbox.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class FileTest : public testing::Test
{
  protected:
    Sandbox box;

    // Entries of the sandbox's top directory, to see that no temporary file is left behind.
    std::vector<std::string> entries() const { return box.topEntries(); }

    // Every name in dir, hidden ones too, but for lock files: what a write may leave behind.
    static std::vector<std::string> allEntries(const std::string& dir)
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        // If the directory cannot be opened, the loop ends at once and the list is empty.
        while (dirent* e = d ? readdir(d) : nullptr) {
            std::string n = e->d_name;
            // The length test keeps a file named just ".lock" in the list; a longer name with that
            // ending is left out.
            if (n == "." || n == ".." || (n.size() > 5 && n.compare(n.size() - 5, 5, ".lock") == 0)) continue;
            names.push_back(n);
        }
        if (d) closedir(d);
        // readdir gives names in no particular order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each path is opened twice, once with reports and once quietly: quiet drops the message but must
// not change the result. The fifo has no writer at its other end, so a plain blocking open would
// hang here.
TEST_F(FileTest, OpenForReading)
{
    std::string f = box.path("f"), missing = box.path("missing"), fifo = box.path("fifo");
    Sandbox::write(f, "x");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct
    {
        std::string path;
        std::string report; // empty: opens
    } cases[] = {
        {f, ""},
        {missing, "Unable to read file " + missing + ": No such file or directory\n"},
        {f + "/x", "Unable to read file " + f + "/x: Not a directory\n"},
        {box.top(), "Unable to read file " + box.top() + ": Not a regular file.\n"},
        {"/dev/null", "Unable to read file /dev/null: Not a regular file.\n"},
        {fifo, "Unable to read file " + fifo + ": Not a regular file.\n"},
    };
    for (const auto& c : cases) {
        for (bool quiet : {false, true}) {
            testing::internal::CaptureStderr();
            Fd fd = openForReading(c.path, quiet);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(static_cast<bool>(fd), c.report.empty()) << c.path;
            EXPECT_EQ(err, quiet || c.report.empty() ? "" : "Qop: error: " + c.report);
            if (fd) {
                EXPECT_TRUE(closeReading(fd, c.path));
            }
        }
    }
    testing::internal::CaptureStderr();
    // An empty Fd makes the close fail with EBADF, and the report names the path passed along with
    // it.
    Fd none;
    EXPECT_FALSE(closeReading(none, f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to close file " + f + ": Bad file descriptor\n");
}

TEST_F(FileTest, OutputFileWritesAndAppends)
{
    std::string f = box.path("out");
    OutputFile out;
    ASSERT_TRUE(out.open(f, "w", false));
    // The result is the number of bytes printed, here the 4 of "a 1\n".
    EXPECT_EQ(out.print("%s %d\n", "a", 1), 4);
    // The length is passed, so the NUL is written too: 4 + 3 = 7 bytes, and the append below makes
    // it 9.
    EXPECT_TRUE(out.write("b\0c", 3));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(Sandbox::read(f), std::string("a 1\nb\0c", 7));
    ASSERT_TRUE(out.open(f, "a", false));
    out.print("d\n");
    EXPECT_TRUE(out.close());
    EXPECT_EQ(Sandbox::read(f), std::string("a 1\nb\0cd\n", 9));
    ASSERT_TRUE(out.open(f, "w", false));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(Sandbox::read(f), "");
}

TEST_F(FileTest, OutputFileFailures)
{
    std::string bad = box.path("no/such");
    OutputFile out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.open(bad, "w", false));
    // The third argument is quiet, so just the first of these two failures shows in the captured
    // text.
    EXPECT_FALSE(out.open(bad, "w", true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to write file " + bad + ": No such file or directory\n");

    std::string link = box.path("link");
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    // With the fourth argument true a symbolic link is refused. Its target does not exist and must
    // not be created through the link.
    EXPECT_FALSE(out.open(link, "w", true, true));
    EXPECT_FALSE(Sandbox::exists(box.path("target")));

    // A buffered write fails at the latest when the file is closed.
    std::string f = box.path("big");
    testing::internal::CaptureStderr();
    {
        // Two ways to hit the limit of 1000 bytes. The 4000 bytes still fit the buffer, so print
        // succeeds and close fails, naming the file. The 131072 bytes do not, so print itself
        // fails, failed() holds from then on, and close returns false too.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(out.open(f, "w", false));
        EXPECT_GE(out.print("%s", std::string(4000, 'x').c_str()), 0);
        EXPECT_FALSE(out.close());
        ASSERT_TRUE(out.open(f, "w", false));
        EXPECT_LT(out.print("%s", std::string(1 << 17, 'x').c_str()), 0);
        EXPECT_TRUE(out.failed());
        EXPECT_FALSE(out.close());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qop: error: Unable to write file " + f +
                                                          ": File too large\n"
                                                          "Qop: error: File too large\n");
    // Neither failed attempt may leave a new file behind, not even a partial one.
    EXPECT_FALSE(Sandbox::exists(f));
}

TEST_F(FileTest, OutputFileReplacingCommitsOrLeavesTheOldFile)
{
    std::string f = box.path("list");
    Sandbox::write(f, "old\n");
    // An unusual mode that a common umask would not produce, so that finding it on the new file
    // shows it was copied from the old one.
    chmod(f.c_str(), 0604);
    {
        // r goes out of scope without a close, which must throw the new text away along with its
        // temporary file.
        OutputFile r;
        ASSERT_TRUE(r.open(f, "w", false));
        r.print("new\n");
        EXPECT_EQ(Sandbox::read(f), "old\n"); // nothing shows before the commit
    }
    EXPECT_EQ(Sandbox::read(f), "old\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"home", "list"}));
    {
        OutputFile r;
        ASSERT_TRUE(r.open(f, "w", false));
        r.print("new\n");
        EXPECT_TRUE(r.close());
    }
    EXPECT_EQ(Sandbox::read(f), "new\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"home", "list"}));
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A new file gets the mode of any file the user creates: 0666 less the umask.
    const std::string fresh = box.path("fresh");
    // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back right after
    // the file is made, before a failing check can leave the test.
    const mode_t mask = umask(027);
    {
        OutputFile r;
        EXPECT_TRUE(r.open(fresh, "w", false) && r.close());
    }
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileTest, OutputFileReplacingKeepsTheOldFileAfterAFailedWrite)
{
    std::string f = box.path("list");
    Sandbox::write(f, "old\n");
    OutputFile r;
    ASSERT_TRUE(r.open(f, "w", false));
    testing::internal::CaptureStderr();
    {
        // The limit covers both print and close, so close cannot put a truncated text in place of
        // the old one.
        FileSizeLimit limit(1000);
        EXPECT_LT(r.print("%s", std::string(1 << 17, 'x').c_str()), 0);
        EXPECT_FALSE(r.close());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qop: error: File too large\n");
    EXPECT_EQ(Sandbox::read(f), "old\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"home", "list"}));
}

TEST_F(FileTest, OutputFileReplacingFollowsLinks)
{
    Sandbox::mkdirs(box.path("a/b"));
    Sandbox::write(box.path("a/b/real"), "old\n");
    // link -> a/l1 -> b/real: relative targets are taken from each link's own directory.
    ASSERT_EQ(symlink("b/real", box.path("a/l1").c_str()), 0);
    ASSERT_EQ(symlink("a/l1", box.path("link").c_str()), 0);
    OutputFile r;
    // The new content has to land at the end of the chain, in a/b/real. A rename over the name as
    // given would replace the link by a file, which is what the lstat checks below rule out.
    ASSERT_TRUE(r.open(box.path("link"), "w", false));
    r.print("new\n");
    ASSERT_TRUE(r.close());
    EXPECT_EQ(Sandbox::read(box.path("a/b/real")), "new\n");
    struct stat st;
    ASSERT_EQ(lstat(box.path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(box.path("a/l1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    std::string loop = box.path("loop");
    // A link to itself can never be resolved and has to end in an error rather than an endless
    // loop.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.open(loop, "w", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to write file " + loop + ": Too many levels of symbolic links\n");
}

TEST_F(FileTest, OutputFileReplacingRefusals)
{
    OutputFile r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.open(box.top(), "w", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to write file " + box.top() + ": Is a directory\n");

    // Write protection holds for an ordinary user only.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    std::string f = box.path("ro");
    std::string d = box.path("locked");
    Sandbox::write(f, "old\n");
    // The directory stays writable, so a rename over the file would succeed. The refusal has to
    // come from the file's own mode.
    chmod(f.c_str(), 0444);
    Sandbox::mkdirs(d);
    // Longer than the new text on purpose: writing "new\n" over it without cutting would leave
    // "new\nand longer\n". It is written before the directory is locked, since an ordinary user
    // could not create it afterwards.
    Sandbox::write(d + "/list", "old and longer\n");
    chmod(d.c_str(), 0555);
    handOver(box.top());
    // Another user's file that the user may read, in a directory the user may write: renaming a copy over
    // it would take it over. Only root can make one here.
    const std::string others = box.path("others");
    std::vector<std::string> refusedFiles{f};
    if (runningAsRoot()) {
        // Made after handOver, so it still belongs to root when the ordinary user tries to write
        // it.
        Sandbox::write(others, "old\n");
        refusedFiles.push_back(others);
    }
    // A failing ASSERT in here leaves the lambda and not the whole test.
    runUnprivileged([&] {
        for (const std::string& refused : refusedFiles) {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(r.open(refused, "w", false));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Qop: error: Unable to write file " + refused + ": Permission denied\n");
            EXPECT_EQ(Sandbox::read(refused), "old\n");
        }

        // In a directory that may not be written the file itself is overwritten, and cut to its new length.
        ASSERT_TRUE(r.open(d + "/list", "w", false));
        r.print("new\n");
        EXPECT_TRUE(r.close());
        EXPECT_EQ(Sandbox::read(d + "/list"), "new\n");
    });
    EXPECT_EQ(Sandbox::read(d + "/list"), "new\n");
    for (const std::string& refused : refusedFiles)
        EXPECT_EQ(Sandbox::read(refused), "old\n");
}

// Both modes are tried on each path. Opening a fifo for writing waits for a reader in the plain
// case, and there is none, so a writer that opened first and asked for the type later would hang.
// /dev/null is accepted although it is no regular file either, while /dev/full is refused.
TEST_F(FileTest, FilesThatAreNotRegularAreRefusedWithoutWaiting)
{
    std::string fifo = box.path("fifo"), sock = box.path("sock");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // bind is what creates the socket's entry in the file system.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct
    {
        std::string path;
        std::string reason; // empty: written
    } cases[] = {
        {fifo, "Not a regular file."},
        {sock, "Not a regular file."},
        {"/dev/full", "Not a regular file."},
        {box.top(), "Is a directory"},
        {"/dev/null", ""},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"w", "a"}) {
            OutputFile out;
            testing::internal::CaptureStderr();
            bool opened = out.open(c.path, mode, false);
            if (opened) {
                out.print("x\n");
                EXPECT_TRUE(out.close());
            }
            EXPECT_EQ(opened, c.reason.empty()) << c.path;
            EXPECT_EQ(
                testing::internal::GetCapturedStderr(),
                c.reason.empty() ? "" : "Qop: error: Unable to write file " + c.path + ": " + c.reason + "\n")
                << c.path;
        }
    }
    close(s);
    struct stat st;
    // The fifo must still be one: no attempt may have replaced it by a regular file.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Replacing and appending both create a missing file with 0666 less 027, that is 0640, and not
// with the narrower mode that temporary files often get.
TEST_F(FileTest, ANewFileTakesTheModeTheUmaskGives)
{
    mode_t saved = umask(027);
    OutputFile out;
    ASSERT_TRUE(out.open(box.path("new"), "w", false));
    EXPECT_TRUE(out.close());
    ASSERT_TRUE(out.open(box.path("appended"), "a", false));
    EXPECT_TRUE(out.close());
    umask(saved);
    for (const char* name : {"new", "appended"}) {
        struct stat st;
        ASSERT_EQ(stat(box.path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
}

// Appending has to follow the same rule as replacing: the new text does not show at the end of the
// file before the close.
TEST_F(FileTest, NothingShowsOrStaysBehindBeforeTheClose)
{
    std::string f = box.path("list");
    Sandbox::write(f, "old\n");
    for (const char* mode : {"w", "a"}) {
        {
            // First way to give up: the object is destroyed while still open.
            OutputFile out;
            ASSERT_TRUE(out.open(f, mode, false));
            out.print("new\n");
            EXPECT_EQ(Sandbox::read(f), "old\n") << mode;
        }
        EXPECT_EQ(Sandbox::read(f), "old\n") << mode;
        OutputFile out;
        ASSERT_TRUE(out.open(f, mode, false));
        out.print("new\n");
        // Second way: discard drops the text at once, while the object lives on.
        out.discard();
        EXPECT_EQ(Sandbox::read(f), "old\n") << mode;
        // Looks at hidden names too, since the temporary files are named with a leading dot.
        EXPECT_EQ(allEntries(box.top()), (std::vector<std::string>{"home", "list"})) << mode;
    }
    OutputFile out;
    ASSERT_TRUE(out.open(f, "a", false));
    out.print("new\n");
    EXPECT_TRUE(out.close());
    EXPECT_EQ(Sandbox::read(f), "old\nnew\n");
    EXPECT_EQ(allEntries(box.top()), (std::vector<std::string>{"home", "list"}));
}

// A writer of f that is killed after a megabyte, before it closes: true when it died of the signal.
bool writerKilledHalfWay(const std::string& f, const char* mode)
{
    // The writer has to be a process of its own, because SIGKILL cannot be caught and gives it no
    // chance to run a destructor or remove anything.
    pid_t pid = fork();
    if (pid == 0) {
        OutputFile out;
        // _exit skips the exit handlers and buffers the child inherited from the test program.
        if (!out.open(f, mode, true)) _exit(1);
        out.print("%s", std::string(1 << 20, 'x').c_str());
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // False when the child could not open the file and left with status 1, so a caller's ASSERT
    // tells that apart from a real kill.
    return WIFSIGNALED(status);
}

TEST_F(FileTest, AWriterKilledHalfWayLeavesTheOldFileAndNothingElse)
{
    std::string f = box.path("list");
    Sandbox::write(f, "old\n");
    for (const char* mode : {"w", "a"}) {
        ASSERT_TRUE(writerKilledHalfWay(f, mode)) << mode;
        EXPECT_EQ(Sandbox::read(f), "old\n") << mode;
        EXPECT_EQ(allEntries(box.top()), (std::vector<std::string>{"home", "list"})) << mode;
    }
}

// A temporary file's name holds its target's name and its writer's process number. A write to list
// clears away those of list whose writer is gone, and keeps those of a living process or of
// another file.
TEST_F(FileTest, TheTemporaryFilesOfDeadWritersAreRemoved)
{
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    // The child has to be waited for: until then it remains as a zombie and its number still
    // counts as an existing process.
    waitpid(dead, nullptr, 0);
    std::string f = box.path("list");
    const std::string stale = ".list.tmp." + std::to_string(dead) + ".a1b2c3";
    // This test's own process number stands for a writer that is still at work.
    const std::string live = ".list.tmp." + std::to_string(getpid()) + ".d4e5f6";
    for (const std::string& name : {stale, live, std::string(".other.tmp.") + std::to_string(dead) + ".x"})
        Sandbox::write(box.path(name), "partial");
    OutputFile out;
    ASSERT_TRUE(out.open(f, "w", false));
    out.print("new\n");
    EXPECT_TRUE(out.close());
    EXPECT_EQ(allEntries(box.top()),
              (std::vector<std::string>{live, ".other.tmp." + std::to_string(dead) + ".x", "home", "list"}));
}

TEST_F(FileTest, OverwritingInPlaceNeverEmptiesTheFile)
{
    // Write protection does not hold for root: the run is an ordinary user's.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    // In a directory that may not be written nothing can be made beside the file: it is overwritten
    // once everything is written, and only then.
    std::string d = box.path("locked"), f = d + "/list";
    Sandbox::mkdirs(d);
    Sandbox::write(f, "old\n");
    chmod(d.c_str(), 0555);
    handOver(box.top());
    runUnprivileged([&] {
        for (const char* mode : {"w", "a"}) {
            // The megabyte printed before the kill must not have touched the file, since the
            // overwriting waits for the close.
            ASSERT_TRUE(writerKilledHalfWay(f, mode)) << mode;
            EXPECT_EQ(Sandbox::read(f), "old\n") << mode;

            OutputFile out;
            ASSERT_TRUE(out.open(f, mode, false));
            out.print("%s", std::string(4000, 'x').c_str());
            testing::internal::CaptureStderr();
            {
                // Set after the print, so that the limit strikes at the overwriting step. 4000
                // bytes do not fit into 1000, and close has to fail with the 4 old bytes still
                // there.
                FileSizeLimit limit(1000);
                EXPECT_FALSE(out.close());
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Qop: error: Unable to write file " + f + ": File too large\n");
            EXPECT_EQ(Sandbox::read(f), "old\n") << mode;
        }
        OutputFile out;
        // An append in place must keep what is there and add to it, though it too writes at the
        // close.
        ASSERT_TRUE(out.open(f, "a", false));
        out.print("new\n");
        EXPECT_TRUE(out.close());
        EXPECT_EQ(Sandbox::read(f), "old\nnew\n");
    });
    // In a directory without write permission an ordinary user could not remove the file
    // afterwards.
    chmod(d.c_str(), 0755);
}

} // namespace
