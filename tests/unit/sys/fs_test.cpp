/*
 * These tests run the file system helpers on real files in a sandbox and check results, error
 * numbers and the exact text of reports. Two styles of failure are told apart: calls that return a
 * Status carry their report inside it and print nothing, while others return false and write their
 * report to stderr. Tests that move about share one piece of process-wide state, the current
 * directory, so their fixture saves it first and goes back to it afterwards.
 */
#include "sys/fs.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only one capture of stderr can be open at a time, so f must not start its own and no caller may
// have one running.
std::string capture(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST(Fs, IsDotEntry)
{
    // One trailing slash is allowed after either name, while the empty string and longer names
    // that merely begin with dots are refused.
    for (const char* yes : {".", "..", "./", "../"})
        EXPECT_TRUE(isDotEntry(yes)) << yes;
    for (const char* no : {"", ".git", "...x", "...", "..x", "x", "a.", ".x/"})
        EXPECT_FALSE(isDotEntry(no)) << no;
}

// TearDown runs before the members are destroyed, so the process has left the sandbox by the time
// box goes.
class FsDirTest : public testing::Test
{
  protected:
    Sandbox box;
    std::string saved;
    void SetUp() override { ASSERT_TRUE(getCurrentDirectory(saved)); }
    void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }
};

// A failure comes back as a value holding its report and the system's error number; nothing is printed.
void expectFailure(const Status& status, const std::string& text, int number)
{
    // Returns from this helper alone when the call succeeded, before error() is asked of a status
    // without one.
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), text);
    EXPECT_EQ(status.error().number(), number);
}

TEST_F(FsDirTest, MakeChangeRemove)
{
    std::string d = box.path("d");
    // Both streams stay captured until every Status call has been made, which proves them silent.
    // The captures must end before capture() starts another below.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(makeDirectory(d, 0777));
    EXPECT_TRUE(isDirectory(d, false));
    expectFailure(makeDirectory(d, 0777), "Unable to create directory " + d + ": File exists\n", EEXIST);

    Sandbox::write(d + "/f", "x");
    expectFailure(removeDirectory(d), "Unable to remove directory " + d + ": Directory not empty\n",
                  ENOTEMPTY);
    EXPECT_FALSE(isDirectory(d + "/f", false)); // a file: false, no report
    EXPECT_EQ(removeFile(d + "/f"), 0);
    EXPECT_NE(removeFile(d + "/f"), 0);
    EXPECT_TRUE(removeDirectory(d));
    expectFailure(changeDirectory(d), "Unable to change to directory " + d + ": No such file or directory\n",
                  ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // With d gone, the second argument decides: false reports the missing path, true keeps quiet
    // about it.
    EXPECT_EQ(capture([&] { EXPECT_FALSE(isDirectory(d, false)); }),
              "Qop: error: " + d + ": No such file or directory\n");
    EXPECT_EQ(capture([&] { EXPECT_FALSE(isDirectory(d, true)); }), "");
}

TEST_F(FsDirTest, ModificationTimeRoundTrips)
{
    const std::string f = box.path("f");
    std::time_t when = 0;
    EXPECT_FALSE(modificationTime(f, when));
    // Setting the time of a missing file fails too; it does not create the file.
    EXPECT_FALSE(setModificationTime(f, 1000000000));
    Sandbox::write(f, "x");
    ASSERT_TRUE(setModificationTime(f, 1000000000));
    ASSERT_TRUE(modificationTime(f, when));
    EXPECT_EQ(when, 1000000000);
}

TEST_F(FsDirTest, CurrentPathIsCanonical)
{
    Sandbox::mkdirs(box.path("a/b"));
    // The sandbox may lie behind a symbolic link, so the expected paths are built from its
    // resolved name. realpath allocates the result, which must be freed.
    char* real = realpath(box.top().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string top = real;
    free(real);
    ASSERT_TRUE(changeDirectory(box.path("a")));
    ASSERT_TRUE(changeDirectory("./b/"));
    std::string cur;
    ASSERT_TRUE(getCurrentDirectory(cur));
    EXPECT_EQ(cur, top + "/a/b");
    // Old content must be replaced, not appended to.
    std::string p = "junk";
    ASSERT_TRUE(getCurPath(p));
    EXPECT_EQ(p, top + "/a/b");
    ASSERT_TRUE(changeDirectory(".."));
    ASSERT_TRUE(getCurPath(cur));
    EXPECT_EQ(cur, top + "/a");
    ASSERT_TRUE(changeDirectory("/"));
    ASSERT_TRUE(getCurPath(cur));
    EXPECT_EQ(cur, "/");
}

TEST_F(FsDirTest, TheCurrentDirectoryIsReadUpToTheLongestPath)
{
    // Entered a name at a time, down to a path of 4095 bytes and then one step further.
    char* real = realpath(box.top().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string path = real;
    free(real);
    ASSERT_TRUE(changeDirectory(path));
    while (path.size() < 4095) {
        // The last name takes what is left: between 1 and 201 bytes.
        const std::size_t left = 4095 - path.size();
        // Each step adds a slash and the name. With 203 bytes left, a name of 200 leaves 2, and
        // the next name of 1 byte ends exactly at 4095; taking 201 or more there could leave no
        // room for a name.
        const std::string name(left > 202 ? 200 : left - 1, 'n');
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        ASSERT_TRUE(changeDirectory(name));
        path += "/" + name;
    }
    std::string cur;
    ASSERT_TRUE(getCurPath(cur));
    EXPECT_EQ(cur, path);
    // The relative name still works here, although the full path, now 4097 bytes, is too long to
    // be returned.
    ASSERT_EQ(mkdir("x", 0755), 0);
    ASSERT_TRUE(changeDirectory("x"));
    EXPECT_EQ(capture([&] { EXPECT_FALSE(getCurPath(cur)); }),
              "Qop: error: Unable to get current working directory: File name too long\n");
}

TEST_F(FsDirTest, CurrentDirectoryGone)
{
    std::string d = box.path("gone");
    Sandbox::mkdirs(d);
    // The directory must be entered before it is removed: the process then stands in one that no
    // longer has a path.
    ASSERT_TRUE(changeDirectory(d));
    ASSERT_TRUE(removeDirectory(d));
    std::string cur;
    EXPECT_EQ(capture([&] { EXPECT_FALSE(getCurPath(cur)); }),
              "Qop: error: Unable to get current working directory: No such file or directory\n");
}

} // namespace
