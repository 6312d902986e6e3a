/*
 * Pins qop_fixpath, which rewrites a path in place, by tables of input and expected text. Unlike
 * the normalisation in sys/path.h, it treats a leading letter and colon as a drive, which it
 * usually puts in lower case and follows with a slash. Further tests fix the cut at a size and the
 * stop at a NUL.
 */
#include "treefile/path.h"

#include <gtest/gtest.h>

namespace {

struct FixCase
{
    const char* in;
    const char* out;
};

TEST(FixPath, CanonicalSpelling)
{
    // A drive followed by a single dot is the exception: "C:." and "c:./foo" stay as they are,
    // while "c:.." becomes "c:/..".
    const FixCase cases[] = {
        {"D:/Foo/Bar/", "d:/Foo/Bar"},
        // A backslash is part of a name, not a separator.
        {"D:\\Foo\\Bar\\", "d:/\\Foo\\Bar\\"},
        {"/a/back\\slash/", "/a/back\\slash"},
        {"c:", "c:/"},
        {"c:foo", "c:/foo"},
        {"//", "/"},
        {"", "/"},
        {"foo/./bar", "foo/bar"},
        {"foo/../bar", "foo/../bar"},
        {"a/.", "a"},
        {"./foo", "./foo"},
        {"//server/share", "/server/share"},
        {"/", "/"},
        {"c:/", "c:/"},
        {".", "."},
        {"C:.", "C:."},
        {"..", ".."},
        {".hidden/x", ".hidden/x"},
        {"./.", "./"},
        {"/a//b///c/", "/a/b/c"},
        {"C:/", "c:/"},
        {"c:./foo", "c:./foo"},
        {"c:..", "c:/.."},
        {"a/././b", "a/b"},
        {"1:/x", "1:/x"}, // no drive: a digit
        {"/x/\xC4\xD6/.Y", "/x/\xC4\xD6/.Y"},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        qop_fixpath(p);
        EXPECT_EQ(p, c.out) << "input: " << c.in;
    }
}

TEST(FixPath, StaysWithinTheBufferSize)
{
    // The inserted slash counts towards the size: with 8, seven bytes remain and "c:/xxxx" has
    // room for four x. With 3, "c:" already fills the space, so no slash is added.
    struct
    {
        std::string in;
        std::size_t size;
        std::string out;
    } cases[] = {
        {"c:" + std::string(10, 'x'), 8, "c:/xxxx"},
        {"/abc/defgh", 8, "/abc/de"},
        {"/abc//", 5, "/abc"},
        {"c:", 3, "c:"},
        {"abc", 0, "abc"}, // size 0 leaves the path alone
        {std::string(2000, 'y'), QOP_MAXPATH, std::string(1027, 'y')},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        qop_fixpath(p, c.size);
        EXPECT_EQ(p, c.out) << c.in << " within " << c.size;
    }
}

TEST(FixPath, StopsAtTheFirstNul)
{
    std::string p("/a//b\0/junk", 11);
    qop_fixpath(p);
    EXPECT_EQ(p, "/a/b");
}

} // namespace
