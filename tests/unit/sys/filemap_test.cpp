#include "sys/filemap.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t BIG = 1 << 20;

struct Opened
{
    explicit Opened(const std::string& path) : fd(open(path.c_str(), O_RDWR)) {}
    ~Opened() { close(fd); }
    int fd;
};

TEST(FileMap, ReadsTheFile)
{
    Sandbox box;
    const std::string content = std::string(BIG - 1, 'a') + "z";
    Sandbox::write(box.path("f"), content);
    Opened f(box.path("f"));
    std::shared_ptr<FileMap> map = FileMap::map(f.fd, content.size());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->contents(), content);
    EXPECT_FALSE(map->lost());
    EXPECT_FALSE(FileMap::map(f.fd, 0));
}

// Another program cuts the file short while it is mapped: the part beyond its new end reads as zeros,
// the map says so, and the bytes still in the file and every other map stay as they were.
TEST(FileMap, SurvivesTheFileShrinking)
{
    Sandbox box;
    Sandbox::write(box.path("cut"), std::string(BIG, 'c'));
    Sandbox::write(box.path("kept"), std::string(BIG, 'k'));
    Opened cut(box.path("cut")), kept(box.path("kept"));
    std::shared_ptr<FileMap> a = FileMap::map(cut.fd, BIG), b = FileMap::map(kept.fd, BIG);
    ASSERT_TRUE(a && b);
    const volatile char* bytes = a->contents().data();
    EXPECT_EQ(bytes[BIG / 2], 'c');
    ASSERT_EQ(ftruncate(cut.fd, 100), 0);
    EXPECT_EQ(bytes[BIG / 2], 0);
    EXPECT_EQ(bytes[BIG - 1], 0);
    EXPECT_EQ(bytes[99], 'c');
    EXPECT_TRUE(a->lost());
    EXPECT_FALSE(b->lost());
    EXPECT_EQ(b->contents(), std::string(BIG, 'k'));
}

// A fault in the middle of a page: the lost part is replaced from the page that holds it, and a slot
// that held a lost map starts clean when the next map takes it.
TEST(FileMap, ALossInsideAPageAndAfterItsMapIsDropped)
{
    Sandbox box;
    Sandbox::write(box.path("cut"), std::string(BIG, 'c'));
    {
        Opened cut(box.path("cut"));
        std::shared_ptr<FileMap> a = FileMap::map(cut.fd, BIG);
        ASSERT_TRUE(a);
        ASSERT_EQ(ftruncate(cut.fd, 100), 0);
        const volatile char* bytes = a->contents().data();
        EXPECT_EQ(bytes[BIG / 2 + 123], 0);
        EXPECT_TRUE(a->lost());
    }
    // More maps one after the other than there are slots: each is freed with its map.
    Sandbox::write(box.path("f"), std::string(BIG, 'f'));
    Opened f(box.path("f"));
    for (int i = 0; i < 100; ++i) {
        std::shared_ptr<FileMap> map = FileMap::map(f.fd, BIG);
        ASSERT_TRUE(map) << i;
        EXPECT_FALSE(map->lost()) << i;
    }
}

// Killed by SIGBUS, or, under a sanitizer that catches it, ended with its report.
bool diedOfBusError(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
           (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// The handler answers only for its own maps: any other bus error still ends the program.
TEST(FileMapDeathTest, OtherBusErrorsStayFatal)
{
    Sandbox box;
    Sandbox::write(box.path("f"), std::string(BIG, 'f'));
    Opened f(box.path("f"));
    std::shared_ptr<FileMap> map = FileMap::map(f.fd, BIG);
    ASSERT_TRUE(map);
    EXPECT_EXIT(raise(SIGBUS), diedOfBusError, "");
    EXPECT_EXIT(kill(getpid(), SIGBUS), diedOfBusError, ""); // as another program sends it
    EXPECT_EXIT(
        {
            void* p = mmap(nullptr, BIG, PROT_READ, MAP_PRIVATE, f.fd, 0);
            if (ftruncate(f.fd, 0) != 0 || p == MAP_FAILED) _exit(1);
            _exit(static_cast<const volatile char*>(p)[BIG / 2]);
        },
        diedOfBusError, "");
}

} // namespace
