#include "treefile/path.h"

#include <gtest/gtest.h>

namespace {

struct FixCase {
    const char* in;
    const char* out;
};

TEST(FixPath, CanonicalSpelling)
{
    const FixCase cases[] = {
        {"D:\\Foo\\Bar\\", "d:/Foo/Bar"}, {"c:", "c:/"},          {"c:foo", "c:/foo"},
        {"//", "/"},                      {"", "/"},               {"foo/./bar", "foo/bar"},
        {"foo/../bar", "foo/../bar"},     {"a/.", "a"},            {"./foo", "./foo"},
        {"\\\\server\\share", "/server/share"}, {"/", "/"},        {"c:/", "c:/"},
        {".", "."},                       {"C:.", "C:."},          {"..", ".."},
        {".hidden/x", ".hidden/x"},       {"./.", "./"},           {"/a//b///c/", "/a/b/c"},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        qop_fixpath(p);
        EXPECT_EQ(p, c.out) << "input: " << c.in;
    }
}

TEST(FixPath, StaysWithinTheBufferSize)
{
    std::string p = "c:" + std::string(10, 'x');
    qop_fixpath(p, 8);
    EXPECT_LE(p.size(), 7u);
    EXPECT_EQ(p.substr(0, 3), "c:/");
}

} // namespace
