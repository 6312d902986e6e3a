#include "sys/fs.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string capture(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

TEST(Fs, IsDotEntry)
{
    for (const char* yes : {".", "..", "./", "../"})
        EXPECT_TRUE(isDotEntry(yes)) << yes;
    for (const char* no : {"", ".git", "...x", "...", "..x", "x", "a.", ".x/"})
        EXPECT_FALSE(isDotEntry(no)) << no;
}

class FsDirTest : public testing::Test
{
  protected:
    Sandbox box;
    std::string saved;
    void SetUp() override { ASSERT_TRUE(getCurrentDirectory(saved)); }
    void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }
};

TEST_F(FsDirTest, MakeChangeRemove)
{
    std::string d = box.path("d");
    EXPECT_EQ(makeDirectory(d, 0777, false), 0);
    EXPECT_TRUE(isDirectory(d, false));
    EXPECT_EQ(capture([&] { EXPECT_EQ(makeDirectory(d, 0777, false), -1); }),
              "Qop: error: Unable to create directory " + d + ": File exists\n");
    EXPECT_EQ(capture([&] { EXPECT_EQ(makeDirectory(d, 0777, true), -1); }), "");

    Sandbox::write(d + "/f", "x");
    EXPECT_EQ(capture([&] { EXPECT_EQ(removeDirectory(d, false), -1); }),
              "Qop: error: Unable to remove directory " + d + ": Directory not empty\n");
    EXPECT_EQ(capture([&] { EXPECT_EQ(removeDirectory(d, true), -1); }), "");
    EXPECT_FALSE(isDirectory(d + "/f", false)); // a file: false, no report
    EXPECT_EQ(removeFile(d + "/f"), 0);
    EXPECT_NE(removeFile(d + "/f"), 0);
    EXPECT_EQ(removeDirectory(d, false), 0);

    EXPECT_EQ(capture([&] { EXPECT_FALSE(isDirectory(d, false)); }),
              "Qop: error: " + d + ": No such file or directory\n");
    EXPECT_EQ(capture([&] { EXPECT_FALSE(isDirectory(d, true)); }), "");
    EXPECT_EQ(capture([&] { EXPECT_EQ(changeDirectory(d, false), -1); }),
              "Qop: error: Unable to change to directory " + d + ": No such file or directory\n");
    EXPECT_EQ(capture([&] { EXPECT_EQ(changeDirectory(d, true), -1); }), "");
}

TEST_F(FsDirTest, ModificationTimeRoundTrips)
{
    const std::string f = box.path("f");
    std::time_t when = 0;
    EXPECT_FALSE(modificationTime(f, when));
    EXPECT_FALSE(setModificationTime(f, 1000000000));
    Sandbox::write(f, "x");
    ASSERT_TRUE(setModificationTime(f, 1000000000));
    ASSERT_TRUE(modificationTime(f, when));
    EXPECT_EQ(when, 1000000000);
}

TEST_F(FsDirTest, CurrentPathIsCanonical)
{
    Sandbox::mkdirs(box.path("a/b"));
    char* real = realpath(box.top().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string top = real;
    free(real);
    ASSERT_EQ(changeDirectory(box.path("a"), false), 0);
    ASSERT_EQ(changeDirectory("./b/", false), 0);
    std::string cur;
    ASSERT_TRUE(getCurrentDirectory(cur));
    EXPECT_EQ(cur, top + "/a/b");
    std::string p = "junk";
    ASSERT_TRUE(getCurPath(p));
    EXPECT_EQ(p, top + "/a/b");
    ASSERT_EQ(changeDirectory("..", false), 0);
    ASSERT_TRUE(getCurPath(cur));
    EXPECT_EQ(cur, top + "/a");
    ASSERT_EQ(changeDirectory("/", false), 0);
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
    ASSERT_EQ(changeDirectory(path, false), 0);
    while (path.size() < 4095) {
        // The last name takes what is left: between 1 and 201 bytes.
        const std::size_t left = 4095 - path.size();
        const std::string name(left > 202 ? 200 : left - 1, 'n');
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        ASSERT_EQ(changeDirectory(name, false), 0);
        path += "/" + name;
    }
    std::string cur;
    ASSERT_TRUE(getCurPath(cur));
    EXPECT_EQ(cur, path);
    ASSERT_EQ(mkdir("x", 0755), 0);
    ASSERT_EQ(changeDirectory("x", false), 0);
    EXPECT_EQ(capture([&] { EXPECT_FALSE(getCurPath(cur)); }),
              "Qop: error: Unable to get current working directory: File name too long\n");
}

TEST_F(FsDirTest, CurrentDirectoryGone)
{
    std::string d = box.path("gone");
    Sandbox::mkdirs(d);
    ASSERT_EQ(changeDirectory(d, false), 0);
    ASSERT_EQ(removeDirectory(d, false), 0);
    std::string cur;
    EXPECT_EQ(capture([&] { EXPECT_FALSE(getCurPath(cur)); }),
              "Qop: error: Unable to get current working directory: No such file or directory\n");
}

} // namespace
