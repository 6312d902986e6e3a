/*
 * Checks the two levels of exclusion. NameSet compares single directory names, exactly or by
 * wildcard and with case significant, whatever the code page. ExcludeList sorts its entries by
 * whether they contain a slash: those with one are matched against whole paths, ignoring case, the
 * others against names, and covers() combines both for a path and the directories above it.
 */
#include "match/excludelist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(NameSet, HoldsItsNamesExactlyAndItsPatterns)
{
    // Built before the loop sets a code page and then used under both, while compiled is built
    // anew under each; the two must agree. The entry of 300 bytes is not held even for its own
    // name.
    const NameSet set({"node_modules", ".git", "Grüße", "build-*", "[Tt]mp", "a\\*b", std::string(300, 'x')});
    struct Case
    {
        std::string name;
        bool held;
    } cases[] = {
        {"node_modules", true},
        {".git", true},
        {"Grüße", true},
        {"build-1", true},
        {"tmp", true},
        {"Tmp", true},
        {"a*b", true},
        // Exactly: no case, no other spelling, no part of a name.
        {"NODE_MODULES", false},
        {".GIT", false},
        {"grüße", false},
        {"Gru\xcc\x88\xc3\x9f"
         "e",
         false},
        {"node_module", false},
        {"node_modulesx", false},
        {"xnode_modules", false},
        {"build", false},
        {"TMP", false},
        {"axb", false},
        {"", false},
        {std::string(300, 'x'), false},
    };
    for (const char* codepage : {"1252", "65001"}) {
        setenv("QOPCODEPAGE", codepage, 1);
        const NameSet compiled({"node_modules", ".git", "Grüße", "build-*", "[Tt]mp", "a\\*b"});
        for (const Case& c : cases) {
            EXPECT_EQ(set.holds(c.name), c.held) << codepage << " " << c.name;
            EXPECT_EQ(compiled.holds(c.name), c.held) << codepage << " " << c.name;
        }
    }
    unsetenv("QOPCODEPAGE");
    EXPECT_TRUE(NameSet().empty());
    EXPECT_FALSE(NameSet().holds("x"));
    EXPECT_FALSE(NameSet({"*"}).empty());
}

TEST(ExcludeList, EntriesWithASlashArePathsTheOthersNames)
{
    // For /home/ann/node_modules/x/y only covers() says yes, because a name entry matches a
    // component further up. /SRV/a/CACHE/below satisfies both, as a path entry takes in what lies
    // below it.
    const ExcludeList list({"node_modules", "/srv/*/cache", "*/Build", "tmp*"});
    struct Case
    {
        std::string path;
        bool byPath;  // excludesPath
        bool covered; // covers
    } cases[] = {
        {"/home/ann/node_modules", false, true},
        {"/home/ann/node_modules/x/y", false, true},
        {"/home/ann/node_modulesx", false, false},
        {"node_modules", false, true},
        {"/srv/a/cache", true, true},
        {"/SRV/a/CACHE/below", true, true},
        {"/srv/a/cachex", false, false},
        {"/p/build", true, true}, // a path entry ignores case, as it always has
        {"/p/tmpfiles/x", false, true},
        {"/p/xtmp", false, false},
        {"/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.excludesPath(c.path), c.byPath) << c.path;
        EXPECT_EQ(list.covers(c.path), c.covered) << c.path;
    }
    EXPECT_TRUE(list.excludesName("node_modules"));
    // The star in tmp* also matches nothing.
    EXPECT_TRUE(list.excludesName("tmp"));
    // The names of path entries are no names: "cache" and "Build" stand only where their entries say.
    EXPECT_FALSE(list.excludesName("cache"));
    EXPECT_FALSE(list.excludesName("Build"));
    EXPECT_TRUE(ExcludeList().empty());
    EXPECT_FALSE(ExcludeList().covers("/a"));
    // Either kind of entry alone makes the list non-empty.
    EXPECT_FALSE(ExcludeList({"x"}).empty());
    EXPECT_FALSE(ExcludeList({"/x"}).empty());
}

} // namespace
