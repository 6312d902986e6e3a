#include "match/patternlist.h"

#include "support/patterns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

PathList setOf(const std::vector<std::string>& entries)
{
    PathList set;
    set.array = entries;
    return set;
}

TEST(PatternList, CoveringIndex)
{
    struct Case
    {
        const char* path;
        std::vector<std::string> list;
        long index;
    } cases[] = {
        {"/src/lib", {"/usr", "/src"}, 1},     // the entry and what lies below it
        {"/src/lib", {"/SRC/LIB", "/src"}, 0}, // case ignored; the first entry wins
        {"/srcx", {"/src"}, -1},               // a sibling that shares the beginning is not below
        {"/src/library", {"/src/lib*"}, 0},    // wildcards in an entry
        {"/src", {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatternList(c.list).coveringIndex(c.path), c.index) << c.path;
        EXPECT_EQ(referenceCoveringIndex(c.path, setOf(c.list)), c.index) << c.path;
    }
}

TEST(PatternList, FiltersOut)
{
    EXPECT_FALSE(PatternList().filtersOut("/src/lib"));
    EXPECT_FALSE(PatternList({"*src*", "*USR*"}).filtersOut("/usr/lib"));
    EXPECT_TRUE(PatternList({"*usr*"}).filtersOut("/src/lib"));
}

// Compiled once, the list must say what matching entry by entry says, in every code page: beyond
// ASCII too, where the compiled patterns fold by characters.
TEST(PatternList, AgreesWithTheMatcherEntryByEntry)
{
    const std::vector<std::string> entries = {"/home/*/cache", "/Ünïcode", "/data/[a-c]?",
                                              "*/.git",        "/tmp\\*",  "/résumé*"};
    const std::vector<std::string> paths = {
        "/home/ann/cache",
        "/home/ann/CACHE/x",
        "/ünïcode/sub",
        "/UNICODE",
        "/data/b1",
        "/data/d1",
        "/data/b12",
        "/x/.git",
        "/x/.git/hooks",
        "/tmp*",
        "/tmpx",
        "/RÉSUMÉ-2024",
        "/re\xcc\x81sume\xcc\x81",
        "/\xff\xfe/bad",
        "/",
    };
    for (const char* codepage : {"437", "1252", "65001"}) {
        setenv("QOPCODEPAGE", codepage, 1);
        const PatternList list(entries);
        for (const std::string& path : paths) {
            EXPECT_EQ(list.coveringIndex(path), referenceCoveringIndex(path, setOf(entries)))
                << codepage << " " << path;
            EXPECT_EQ(list.filtersOut(path), referenceFilteredOut(path, setOf(entries)))
                << codepage << " " << path;
        }
    }
    unsetenv("QOPCODEPAGE");
}

} // namespace
