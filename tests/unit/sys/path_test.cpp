/*
 * Pins how a path is normalised in place, how an already canonical path is recognised, and how a
 * normalised copy is returned. Tables of input and expected text fix the spelling and the cut at a
 * given size. A loop over pseudo-random paths then ties the recogniser to the normaliser: what the
 * first accepts, the second must return unchanged.
 */
#include "sys/path.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct FixCase
{
    const char* in;
    const char* out;
};

TEST(FixPath, CanonicalSpelling)
{
    const FixCase cases[] = {
        {"/Foo/Bar/", "/Foo/Bar"},
        // A backslash is part of a name, not a separator.
        {"/a/back\\slash/", "/a/back\\slash"},
        {"D:\\Foo\\Bar\\", "D:\\Foo\\Bar\\"},
        // ':' is a character of a name: nothing looks like a drive.
        {"c:", "c:"},
        {"c:foo", "c:foo"},
        {"C:/", "C:"},
        {"D:/Foo//Bar/", "D:/Foo/Bar"},
        {"c:.", "c:."},
        {"c:..", "c:.."},
        {"/x/a:b/", "/x/a:b"},
        {"/x/c:/./y", "/x/c:/y"},
        {"a:b", "a:b"},
        {"//", "/"},
        {"", "/"},
        {"foo/./bar", "foo/bar"},
        {"foo/../bar", "foo/../bar"},
        {"a/.", "a"},
        {"./foo", "./foo"},
        {"//server/share", "/server/share"},
        {"/", "/"},
        {".", "."},
        {"..", ".."},
        {".hidden/x", ".hidden/x"},
        {"./.", "./"},
        {"/a//b///c/", "/a/b/c"},
        {"a/././b", "a/b"},
        {"/x/\xC4\xD6/.Y", "/x/\xC4\xD6/.Y"},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        normalisePath(p);
        EXPECT_EQ(p, c.out) << "input: " << c.in;
    }
}

// The size counts a terminating NUL, so at most size - 1 bytes stay: with 8, "/abc/defgh" keeps
// the 7 bytes "/abc/de". The last two rows hold only while QOP_MAXPATH is 4096.
TEST(FixPath, StaysWithinTheBufferSize)
{
    struct
    {
        std::string in;
        std::size_t size;
        std::string out;
    } cases[] = {
        {"c:" + std::string(10, 'x'), 8, "c:xxxxx"},
        {"/abc/defgh", 8, "/abc/de"},
        {"/abc//", 5, "/abc"},
        {"c:", 3, "c:"},
        {"abc", 0, "abc"}, // size 0 leaves the path alone
        {"/" + std::string(4094, 'y'), QOP_MAXPATH, "/" + std::string(4094, 'y')},
        {std::string(5000, 'y'), QOP_MAXPATH, std::string(4095, 'y')},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        normalisePath(p, c.size);
        EXPECT_EQ(p, c.out) << c.in << " within " << c.size;
    }
}

TEST(FixPath, StopsAtTheFirstNul)
{
    // The explicit length carries the bytes behind the NUL into the string; without it the
    // constructor itself would stop at the NUL.
    std::string p("/a//b\0/junk", 11);
    normalisePath(p);
    EXPECT_EQ(p, "/a/b");
}

TEST(FixPath, ACanonicalPathIsOneNormalisingLeavesAlone)
{
    // Random paths over the characters that matter to normalisation, checked against normalisePath.
    const char alphabet[] = {'/', '/', '.', 'a', 'B', ':', '\\', '\0'};
    std::uint32_t seed = 12345;
    int canonical = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string p;
        std::size_t len = (seed >> 8) % 9;
        for (std::size_t k = 0; k < len; ++k) {
            seed = seed * 1103515245u + 12345u;
            p += alphabet[(seed >> 16) % sizeof alphabet];
        }
        // This step is needed even after an empty path: with length 0 the inner loop leaves the
        // seed alone, and every later path would be empty too.
        seed = seed * 1103515245u + 12345u;
        std::string fixed = p;
        normalisePath(fixed);
        // Only this direction holds: normalising leaves "foo/../bar" alone as well, but a relative
        // path is not canonical.
        if (isCanonicalPath(p)) {
            ++canonical;
            EXPECT_EQ(fixed, p) << testing::PrintToString(p);
        }
    }
    // Keeps the loop from passing merely because hardly any path was accepted.
    EXPECT_GT(canonical, 100);
    for (const char* p : {"/", "/a/b", "/a/../b", "/a/.hidden", "/a b/c"})
        EXPECT_TRUE(isCanonicalPath(p)) << p;
    for (const char* p : {"", "a/b", "/a/", "/a/.", "/a//b", "/a/./b", "c:/a"})
        EXPECT_FALSE(isCanonicalPath(p)) << p;
}

} // namespace

namespace {

TEST(FixedPath, IsACanonicalCopyOfAtMostTheLongestPath)
{
    EXPECT_EQ(fixedPath("//a/./b:c//"), "/a/b:c");
    EXPECT_EQ(fixedPath(""), "/");
    // With the slash this is QOP_MAXPATH - 1 bytes, the most that is kept, so the "yz" added below
    // is cut off again.
    const std::string longest = "/" + std::string(QOP_MAXPATH - 2, 'x');
    EXPECT_EQ(fixedPath(longest), longest);
    EXPECT_EQ(fixedPath(longest + "yz"), longest);
}

} // namespace
