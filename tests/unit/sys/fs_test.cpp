#include "sys/fs.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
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

TEST(Fs, StripDrive)
{
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"c:/dos/x", "/dos/x"}, {"c:/", "/"}, {"c:", "c:"}, {"/a/b", "/a/b"}, {"ab/c", "/c"}};
    for (const auto& c : cases) {
        std::string p = c.in;
        stripDrive(p, 0);
        EXPECT_EQ(p, c.out) << c.in;
        p = c.in;
        stripDrive(p, 1);
        EXPECT_EQ(p, c.in);
    }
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
    for (int home : {0, 1}) {
        std::string p = "junk";
        ASSERT_TRUE(getCurPath(p, home));
        EXPECT_EQ(p, top + "/a/b");
    }
    ASSERT_EQ(changeDirectory("..", false), 0);
    ASSERT_TRUE(getCurPath(cur, 0));
    EXPECT_EQ(cur, top + "/a");
    ASSERT_EQ(changeDirectory("/", false), 0);
    ASSERT_TRUE(getCurPath(cur, 0));
    EXPECT_EQ(cur, "/");
}

TEST_F(FsDirTest, CurrentDirectoryGone)
{
    std::string d = box.path("gone");
    Sandbox::mkdirs(d);
    ASSERT_EQ(changeDirectory(d, false), 0);
    ASSERT_EQ(removeDirectory(d, false), 0);
    std::string cur;
    EXPECT_EQ(capture([&] { EXPECT_FALSE(getCurPath(cur, 0)); }),
              "Qop: error: Unable to get current working directory: No such file or directory\n");
}

} // namespace
