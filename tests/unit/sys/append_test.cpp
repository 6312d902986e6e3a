// The true append: one write at the end of the file, cut back when it fails.
#include "sys/file.h"

#include "support/filesize.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(AppendToFile, AddsAtTheEndWithoutReplacingTheFile)
{
    Sandbox box;
    const std::string file = box.path("tree");
    Sandbox::write(file, "/a\n/b\n");
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_TRUE(appendToFile(file, "/c\n", true));
    EXPECT_EQ(Sandbox::read(file), "/a\n/b\n/c\n");
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // the same file, not a copy renamed over it
}

TEST(AppendToFile, AFailedWriteLeavesTheFileAsItWas)
{
    Sandbox box;
    const std::string file = box.path("tree");
    Sandbox::write(file, std::string(100, 'x'));
    {
        // Room for part of the line only: the part that got written is taken back.
        FileSizeLimit limit(110);
        EXPECT_FALSE(appendToFile(file, std::string(50, 'y') + "\n", true));
    }
    EXPECT_EQ(Sandbox::read(file), std::string(100, 'x'));
}

TEST(AppendToFile, RefusesWhatIsNoRegularFile)
{
    Sandbox box;
    const std::string fifo = box.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With a reader at the other end, so that opening it for writing succeeds and the type tells.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(appendToFile(fifo, "/a\n", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to write file " + fifo + ": Not a regular file.\n");
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0); // nothing went in
    close(reader);
    EXPECT_FALSE(appendToFile(box.path("missing"), "/a\n", true));
    EXPECT_FALSE(Sandbox::exists(box.path("missing")));
}

} // namespace
