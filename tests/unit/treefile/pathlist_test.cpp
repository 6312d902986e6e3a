#include "treefile/pathlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

PathList makeSet(const std::vector<std::string>& elements)
{
    PathList set;
    for (const auto& e : elements)
        set.add(e);
    return set;
}

// Big enough that membership goes through the hash index.
PathList bigSet()
{
    PathList set;
    for (int i = 0; i < 1000; ++i)
        set.add("c:/Work/Dir" + std::to_string(i));
    return set;
}

TEST(PathList, AddGetRemove)
{
    PathList set;
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.elementAt(0), nullptr);
    set = makeSet({"a", "b", "c"});
    EXPECT_EQ(set.size(), 3u);
    ASSERT_NE(set.elementAt(2), nullptr);
    EXPECT_EQ(*set.elementAt(2), "c");
    EXPECT_EQ(set.elementAt(3), nullptr);

    set.removeAt(3); // beyond the end: nothing
    EXPECT_EQ(set.array, (std::vector<std::string>{"a", "b", "c"}));
    set.removeAt(1);
    EXPECT_EQ(set.array, (std::vector<std::string>{"a", "c"}));
    set.removeAt(0);
    set.removeAt(0);
    EXPECT_EQ(set.size(), 0u);
    EXPECT_TRUE(set.empty());
}

TEST(PathList, IndexOfIsExact)
{
    PathList set = makeSet({"c:/A", "c:/a", "c:/a"});
    EXPECT_EQ(set.indexOf("c:/a"), 1);
    EXPECT_EQ(set.indexOf("c:/A"), 0);
    EXPECT_EQ(set.indexOf("C:/A"), -1);
    EXPECT_EQ((PathList()).indexOf("c:/a"), -1);
}

TEST(PathList, ContainsComparesBytes)
{
    // The same answers from a plain scan and from the hash index.
    for (bool big : {false, true}) {
        PathList set = big ? bigSet() : PathList();
        set.add("c:/Work/\xC9t\xE9");
        set.add("/x");
        set.add("/caf\xC3\xA9");
        EXPECT_TRUE(set.contains("c:/Work/\xC9t\xE9")) << big;
        EXPECT_FALSE(set.contains("C:/WORK/\xC9T\xE9")) << big;
        EXPECT_FALSE(set.contains("c:/work/\xE9t\xE9")) << big;
        EXPECT_FALSE(set.contains("/cafe\xCC\x81")) << big; // the same name decomposed is another directory
        EXPECT_FALSE(set.contains("c:/Work/")) << big;
        EXPECT_FALSE(set.contains("/x/")) << big;
        EXPECT_FALSE(set.contains("")) << big;
    }
    EXPECT_FALSE((PathList()).contains("a"));
}

TEST(PathList, BigSetIndexFollowsChanges)
{
    PathList set = bigSet();
    ASSERT_TRUE(set.contains("c:/Work/Dir500")); // builds the index

    set.removeAt(500);
    EXPECT_FALSE(set.contains("c:/Work/Dir500"));
    EXPECT_EQ(*set.elementAt(500), "c:/Work/Dir501");
    EXPECT_TRUE(set.contains("c:/Work/Dir501"));

    // Two equal elements: removing one leaves the other found.
    set.add("/Same");
    set.add("/Same");
    set.add("/same");
    set.removeAt(static_cast<std::size_t>(set.indexOf("/same")));
    EXPECT_TRUE(set.contains("/Same"));
    EXPECT_FALSE(set.contains("/same"));
    set.removeAt(static_cast<std::size_t>(set.indexOf("/Same")));
    EXPECT_TRUE(set.contains("/Same"));
    set.removeAt(static_cast<std::size_t>(set.indexOf("/Same")));
    EXPECT_FALSE(set.contains("/Same"));

    // Growth behind the operations' back is noticed too.
    set.array.push_back("/Direct");
    EXPECT_TRUE(set.contains("/Direct"));

    PathList copy = set;
    copy.removeAt(0);
    EXPECT_FALSE(copy.contains("c:/Work/Dir0"));
    EXPECT_TRUE(set.contains("c:/Work/Dir0"));
}

TEST(PathList, SortIsByteWise)
{
    PathList set = makeSet({"b", "B", "a b", "a", "a/b", "\xE9", "z", "ab", ""});
    set.sort();
    EXPECT_EQ(set.array, (std::vector<std::string>{"", "B", "a", "a b", "a/b", "ab", "b", "z", "\xE9"}));
    EXPECT_TRUE(set.contains("a/b"));
    EXPECT_FALSE(set.contains("A/B"));
}

} // namespace

namespace {

// Paths with long shared beginnings, prefixes of one another, duplicates and bytes from 0x80 up: the
// match list sorts them as std::sort sorts strings and keeps each once.
TEST(MatchList, SortUniqueAgreesWithSortingStrings)
{
    std::mt19937 rng(5);
    const char* parts[] = {
        "/home/alice/src/webshop", "/lib", "/__pycache__", "/L\xc3\xa9", "/\xff", "/a", "", "/"};
    for (std::size_t count : {0u, 1u, 2u, 23u, 24u, 1000u, 60000u}) {
        MatchList list;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < count; ++i) {
            std::string p;
            for (int k = static_cast<int>(rng() % 6); k > 0; --k)
                p += parts[rng() % std::size(parts)];
            if (rng() % 4 == 0) p += std::to_string(rng() % 50);
            list.add(p);
            expected.push_back(p);
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        list.sortUnique();
        std::vector<std::string> got;
        for (std::size_t i = 0; i < list.size(); ++i)
            got.emplace_back(list[i]);
        EXPECT_EQ(got, expected) << count;
        for (std::size_t i = 0; i < expected.size(); i += 97)
            EXPECT_EQ(list.indexOf(expected[i]), static_cast<long>(i));
        EXPECT_EQ(list.indexOf("/not/there"), -1);
        // Looked up many at once: present ones, and absent ones before, between and after them.
        std::vector<std::string> asked = {"", "/not/there", "\xff\xff", "/a/"};
        for (std::size_t i = 0; i < expected.size(); i += 7) {
            asked.push_back(expected[i]);
            asked.push_back(expected[i] + "0");
        }
        const std::vector<std::string_view> views(asked.begin(), asked.end());
        std::vector<long> positions;
        list.indexesOf(views, positions);
        ASSERT_EQ(positions.size(), asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(positions[i], list.indexOf(asked[i])) << count << " " << asked[i];
    }
}

// Paths in the order a scan writes them (a directory's subtree before its siblings: lib/x before
// lib-12), with some repeated and some swapped with a neighbour, or moved anywhere, more than the sort
// merges back: the list comes out as std::sort sorts them, each once.
TEST(MatchList, SortUniqueOfAScanOrder)
{
    using namespace std::string_literals;
    std::mt19937 rng(11);
    const char* top[] = {"a", "lib", "lib-12", "libz", "l\xc3\xa9", "m", "n", "o", "p", "__pycache__"};
    const char* names[] = {"a", "b", "c", "__pycache__", "lib", "d", "libz", "h"};
    std::vector<std::string> scan;
    for (const char* a : top)
        for (const char* b : names)
            for (const char* c : names) {
                scan.push_back("/"s + a);
                scan.push_back("/"s + a + "/" + b);
                scan.push_back("/"s + a + "/" + b + "/" + c);
            }
    auto scanOrder = [](std::string x, std::string y) {
        std::replace(x.begin(), x.end(), '/', '\1');
        std::replace(y.begin(), y.end(), '/', '\1');
        return x < y;
    };
    std::sort(scan.begin(), scan.end(), scanOrder);
    scan.erase(std::unique(scan.begin(), scan.end()), scan.end());
    for (std::size_t moved : {0u, 1u, 4u, 2000u}) {
        std::vector<std::string> paths = scan;
        for (std::size_t i = 0; i < moved; ++i) {
            const std::size_t at = rng() % (paths.size() - 1);
            std::swap(paths[at], paths[at + 1 + (moved > 100 ? rng() % (paths.size() - at - 1) : 0)]);
        }
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t at = rng() % paths.size();
            paths.insert(paths.begin() + static_cast<long>(at), paths[at]);
        }
        MatchList list;
        for (const std::string& path : paths)
            list.add(path);
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        list.sortUnique();
        std::vector<std::string> got;
        for (std::size_t i = 0; i < list.size(); ++i)
            got.emplace_back(list[i]);
        EXPECT_EQ(got, paths) << moved;
    }
}

// Paths kept where they lie, from several sources, beside copies: the list keeps each source alive
// after its owner lets go, sorts and unifies them all together, and rollback() forgets what came last.
TEST(MatchList, SharedPathsBesideCopies)
{
    MatchList list;
    std::vector<std::string> expected;
    {
        auto one = std::make_shared<const std::string>("/b/lib\n/a/lib\n/c/lib");
        auto two = std::make_shared<const std::string>("/a/lib\n/z/x");
        const std::shared_ptr<const void> ownerOne(one, one->data()), ownerTwo(two, two->data());
        const std::string_view a(*one), b(*two);
        list.addShared(a.substr(0, 6), ownerOne);
        list.add("/copy/1");
        list.addShared(b.substr(0, 6), ownerTwo);
        list.addShared(a.substr(7, 6), ownerOne);
        const MatchList::Mark mark = list.mark();
        list.addShared(b.substr(7), ownerTwo);
        list.add("/copy/2");
        list.rollback(mark);
        list.addShared(a.substr(14), ownerOne);
        expected = {"/a/lib", "/b/lib", "/c/lib", "/copy/1"};
    }
    list.sortUnique();
    std::vector<std::string> got;
    for (std::size_t i = 0; i < list.size(); ++i)
        got.emplace_back(list[i]);
    EXPECT_EQ(got, expected);
}

// Paths of the longest kept length fill many chunks and come back whole; longer ones are cut.
TEST(MatchList, LongPathsAcrossChunks)
{
    MatchList list;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        std::string p(i % 2 ? 1027 : 4095, static_cast<char>('a' + i % 26));
        p.replace(0, 6, std::to_string(100000 + i));
        list.add(p);
        expected.push_back(p);
    }
    list.add(std::string(5000, 'z'));
    expected.push_back(std::string(4095, 'z'));
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[i], expected[i]) << i;
}

} // namespace
