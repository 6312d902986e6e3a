/*
 * Runs the tree file search over files written into a sandbox and checks which lines end up as
 * perfect matches and which as wild ones. The fixture holds both result lists, the ban and filter
 * lists and the option flags; a test sets these, searches and compares the lists in sorted order.
 * Matches add up from one search to the next, so a test that wants a fresh result empties the
 * lists first. A plain line-by-line search serves as the reference for large random files, and
 * another test rewrites the file from a second thread during the search. Tables for two small
 * helper functions close the tests.
 */
#include "search/treesearch.h"

#include "match/wildcard.h"
#include "support/patterns.h"
#include "support/sandbox.h"
#include "sys/linereader.h"
#include "sys/pathbuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
using Paths = std::vector<std::string>;

PathList setOf(const Paths& paths)
{
    PathList s;
    for (const auto& p : paths)
        s.add(p);
    return s;
}

// The matches as the request takes them: sorted, each once.
Paths listed(MatchList& list)
{
    list.sortUnique();
    Paths out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i]);
    return out;
}

// Brings an expected list into the order that listed() returns. Duplicates stay, so an expected
// list naming a path twice would fail.
Paths sorted(Paths paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

class Scanfile : public ::testing::Test
{
  protected:
    Sandbox box;
    // Googletest builds a new fixture for each test, so both lists start empty there. Within a
    // test they carry over, and that matters beyond leftovers: a path in the perfect list keeps
    // later searches from adding wild matches.
    MatchList perfect, wild;
    PathList ban, filter;
    bool ignoreCase = true, wildOnly = false, ignoreDiacritics = false;

    std::string file(const std::string& rel, const std::string& content)
    {
        std::string path = box.path(rel);
        Sandbox::write(path, content);
        return path;
    }
    void search(const std::string& name, const std::string& path, bool relative = false)
    {
        // The braces fill the options by position, and the first four are plain bools in another
        // order than the fixture's members. Two swapped flags would still compile.
        searchTreeFile(name, path, {ignoreCase, ignoreDiacritics, relative, wildOnly, &ban, &filter}, perfect,
                       wild);
    }
};

// For "lib" this holds two exact names, one longer name that begins with it, and a line with "lib"
// only as a leading component, which must not match.
const std::string FOUR = "/src/lib\n/src/library\n/usr/lib\n/src/lib/x\n";

struct Case
{
    const char* what;
    std::string lines;
    std::string name;
    Paths perfect;
    Paths wild;
    bool wildOnly = false;
    bool ignoreCase = true;
    Paths ban = {};
    Paths filter = {};
};

TEST_F(Scanfile, OneFile)
{
    const Case cases[] = {
        {"perfect matches stop wild ones", FOUR, "lib", {"/src/lib", "/usr/lib"}, {}},
        {"wild before the first perfect stays",
         "/src/library\n/src/lib\n",
         "lib",
         {"/src/lib"},
         {"/src/library"}},
        {"prefix only", FOUR, "libr", {}, {"/src/library"}},
        {"leading components are a substring",
         "/src/lib\n/xsrc/lib\n/src/x/lib\n",
         "src/lib",
         {"/src/lib", "/xsrc/lib"},
         {}},
        {"wildcard in a leading component", "/src/lib\n/var/lib\n", "s*/lib", {"/src/lib"}, {}},
        {"wild only", FOUR, "lib", {}, {"/src/lib", "/src/library", "/usr/lib"}, true},
        {"wildcard: no star appended", FOUR, "l?b", {}, {"/src/lib", "/usr/lib"}},
        {"set in the name", FOUR, "li[a-c]*", {}, {"/src/lib", "/src/library", "/usr/lib"}},
        {"trailing slash dropped, after ':' too", "/src/lib/\n/x/c:/\n", "c:", {"/x/c:"}, {}},
        {"':' is a character of a name", "/n/a:b\n/n/c:\n/a/b\n", "a:", {}, {"/n/a:b"}},
        {"no line holds a LF", FOUR, "li\nb", {}, {}},
        {"no line holds a LF, first", FOUR, "\nlib", {}, {}},
        {"no drive in a name",
         "/c:/src/lib\n/d:/src/lib\n/c:/x/src/lib\n/c:/src/libx\n/y/c:/src/lib\n",
         "c:/src/lib",
         {"/c:/src/lib", "/y/c:/src/lib"},
         {}},
        {"a line that is no absolute path is left out",
         "c:/lib\nsub/lib\n/a/lib\nlib\n",
         "lib",
         {"/a/lib"},
         {}},
        {"CR LF and a last line without LF", "/a/lib\r\n/b/lib", "lib", {"/a/lib", "/b/lib"}, {}},
        // The trailing slash is looked for before the line is cut at its first NUL.
        {"a line is cut at NUL", "/a/lib\0/x\n/c/lib/\0\n"s, "lib", {"/a/lib"}, {}},
        // The path pattern "**" needs a character: a star followed by more pattern never matches an
        // exhausted string.
        {"empty name: an empty base, never an empty line", "\n/\n/a\n", "", {"/"}, {}},
        {"case regarded", "/src/lib\n/src/Lib\n", "Lib", {"/src/Lib"}, {}, false, false},
        // Two spellings are two directories on Linux: only equal bytes are one.
        {"duplicates are equal bytes", "/SRC/LIB\n/src/lib\n/SRC/LIB\n", "lib", {"/SRC/LIB", "/src/lib"}, {}},
        {"ban covers the entry and below",
         "/src\n/srcx\n/src/lib/src\n/usr/src\n",
         "src",
         {"/usr/src"},
         {"/srcx"},
         false,
         true,
         {"/SRC"}},
        {"ban with a star", FOUR, "lib", {"/usr/lib"}, {}, false, true, {"/src/lib*"}},
        {"filter", FOUR, "lib", {"/usr/lib"}, {}, false, true, {}, {"*usr*"}},
    };
    for (const auto& c : cases) {
        perfect = {};
        wild = {};
        ban = setOf(c.ban);
        filter = setOf(c.filter);
        wildOnly = c.wildOnly;
        ignoreCase = c.ignoreCase;
        // Every case writes the same file name again and relies on the new content replacing the
        // old.
        search(c.name, file("tree.qop", c.lines));
        EXPECT_EQ(listed(perfect), sorted(c.perfect)) << c.what;
        EXPECT_EQ(listed(wild), sorted(c.wild)) << c.what;
    }
}

TEST_F(Scanfile, IgnoringDiacritics)
{
    std::string tree = file("tree.qop", "/x/caf\xe9\n/x/CAF\xc9s\n");
    setenv("QOPCODEPAGE", "1252", 1);
    search("cafe", tree);
    EXPECT_EQ(listed(perfect), Paths{});
    ignoreDiacritics = true;
    search("cafe", tree);
    unsetenv("QOPCODEPAGE");
    EXPECT_EQ(listed(perfect), Paths{"/x/caf\xe9"});
    // The second line folds to a name that begins with "cafe" and would be a wild match, but it
    // comes after a perfect one.
    EXPECT_EQ(listed(wild), Paths{});
}

// A name or a line of combining marks alone folds to nothing when diacritics are ignored: the path
// pattern of an empty name, "**", then needs a character, and a line that folds to nothing is no match.
TEST_F(Scanfile, FoldingToNothing)
{
    // The bytes CC 81 are the combining acute accent in UTF-8. A slash followed by it folds to "/"
    // alone, whose last component is empty, so the empty name finds it; the path is reported with
    // its marks, as the file has it.
    const Case cases[] = {
        {"a name of marks", "\n/\n", "\xcc\x81", {"/"}, {}},
        {"a line of marks", "\xcc\x81\n/\xcc\x81\n", "", {"/\xcc\x81"}, {}},
        {"a line of marks, wild only", "\xcc\x81\n/a/\xcc\x81\n", "\xcc\x81", {}, {"/a/\xcc\x81"}, true},
    };
    setenv("QOPCODEPAGE", "65001", 1);
    ignoreDiacritics = true;
    for (const auto& c : cases) {
        perfect = {};
        wild = {};
        wildOnly = c.wildOnly;
        search(c.name, file("tree.qop", c.lines));
        EXPECT_EQ(listed(perfect), sorted(c.perfect)) << c.what;
        EXPECT_EQ(listed(wild), sorted(c.wild)) << c.what;
    }
    unsetenv("QOPCODEPAGE");
}

TEST_F(Scanfile, PerfectBeforeWildAcrossFiles)
{
    search("lib", file("one.qop", "/a/library\n/a/LIB\n"));
    EXPECT_EQ(listed(perfect), Paths{"/a/LIB"});
    // Within this file /b/libx comes before any perfect match, yet it is not added, because /a/LIB
    // is already in the perfect list from the first file. The wild match found there earlier
    // stays, and the repeated /a/LIB is listed once.
    search("lib", file("two.qop", "/b/libx\n/a/LIB\n/b/lib\n"));
    EXPECT_EQ(listed(perfect), (Paths{"/a/LIB", "/b/lib"}));
    EXPECT_EQ(listed(wild), Paths{"/a/library"});
}

TEST_F(Scanfile, RelativeTreeFile)
{
    std::string rt = file("data/rtdata.qop", "\nsub/lib\nsub/libx\nother/lib/\n");
    std::string dir = box.path("data/");
    search("lib", rt, true);
    EXPECT_EQ(listed(perfect), (Paths{dir + "other/lib", dir + "sub/lib"}));

    perfect = {};
    // Bans and filters see the path with the tree file's directory in front, not the line as
    // written: a ban on "sub" below that directory covers the line sub/lib.
    ban = setOf({dir + "sub"});
    search("lib", rt, true);
    EXPECT_EQ(listed(perfect), Paths{dir + "other/lib"});

    perfect = {};
    ban = {};
    filter = setOf({"*" + dir + "sub*"});
    search("lib", rt, true);
    EXPECT_EQ(listed(perfect), Paths{dir + "sub/lib"});
}

// The result numbers the file's first line that does not begin with '/', once a line left out for that
// would have matched; a search that needed none of them says nothing.
TEST_F(Scanfile, NumbersTheFirstLineThatIsNoAbsolutePath)
{
    const std::string tree = file("tree.qop", "/a/lib\n\nc:/x\n/b/x\nsub/lib\n");
    const SearchOptions options{.ban = &ban, .filter = &filter};
    EXPECT_EQ(searchTreeFile("lib", tree, options, perfect, wild), 3u);
    EXPECT_EQ(listed(perfect), Paths{"/a/lib"});
    EXPECT_EQ(searchTreeFile("b", tree, options, perfect, wild), 0u);
    NearMisses near;
    searchNearMisses("ib", tree, options, near);
    EXPECT_EQ(near.notAbsoluteLine, 3u);
    EXPECT_EQ(listed(near.inside), Paths{"/a/lib"});
}

TEST_F(Scanfile, UnreadableTreeFile)
{
    perfect.add("/kept");
    std::string missing = box.path("missing.qop");
    testing::internal::CaptureStderr();
    search("lib", missing);
    // A directory exists but is no regular file, so it gets a message of its own. Neither failure
    // may touch the match found before.
    search("lib", box.top());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qop: error: Unable to read file " + missing + ": No such file or directory\n" +
                  "Qop: error: Unable to read file " + box.top() + ": Not a regular file.\n");
    EXPECT_EQ(listed(perfect), Paths{"/kept"});
    EXPECT_EQ(listed(wild), Paths{});
}

// The search read plainly, line by line: what the block search must agree with, its result included.
std::size_t searchByLines(const std::string& name, const std::string& path, bool ignoreCase,
                          PathList& perfect, PathList& wild, const PathList& ban, const PathList& filter,
                          bool relative, bool wildOnly, bool ignoreDiacritics)
{
    LineReader reader;
    if (!reader.open(path, false)) return 0;
    const std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    const bool wildcard = hasWildcard(last);
    const std::string component = last + (wildcard ? "" : "*");
    // For "src/lib" the last component is tried against "lib*" and the whole line against
    // "*src/lib*", which /xsrc/lib fits too. Both tests are needed: the line pattern of "lib"
    // alone, "*lib*", would also accept /src/lib/x. For "l?b" the patterns are "l?b" and "*l?b",
    // without a star at the end.
    std::string pattern = "*" + name;
    if (!wildcard) pattern += "*";
    const std::string prefix = relative ? path.substr(0, path.rfind('/') + 1) : "";
    auto match = [&](std::string_view s, std::string_view p) {
        return matchesPatternFolded(s, p, ignoreCase, ignoreDiacritics);
    };
    std::string_view raw;
    std::size_t firstNotAbsolute = 0;
    bool skipped = false;
    while (reader.next(raw) && !reader.error()) {
        // The slash is trimmed before the cut at NUL, and the order shows: a line "/c/lib/"
        // followed by a NUL ends in the NUL, so nothing is trimmed, and after the cut its last
        // component is empty and does not match "lib".
        const std::string line(cstrView(raw.substr(0, trimTrailingSlash(raw))));
        const bool notAbsolute = !relative && !line.empty() && line[0] != '/';
        // Noted before any matching, because the result names the first such line of the file even
        // if only a later one would have matched.
        if (notAbsolute && firstNotAbsolute == 0)
            firstNotAbsolute = static_cast<std::size_t>(reader.lineNumber());
        const std::string base = line.substr(line.rfind('/') == std::string::npos ? 0 : line.rfind('/') + 1);
        PathList* target = nullptr;
        // With wildOnly an exact name falls through to the second branch and counts as wild. That
        // branch closes as soon as the perfect list holds a path, including one from an earlier
        // file.
        if (!wildcard && !wildOnly && match(base, last) && match(line, pattern))
            target = &perfect;
        else if (match(base, component) && match(line, pattern) && perfect.array.empty())
            target = &wild;
        if (!target) continue;
        // Such a line is dropped before bans, filters and duplicates are looked at, so it sets the
        // result even if a ban would have covered it.
        if (notAbsolute) {
            skipped = true;
            continue;
        }
        const std::string full = prefix + line;
        // Longer than any path: no directory.
        if (full.size() > QOP_MAXPATH - 1) continue;
        // An index of -1 means that no ban covers the path. The duplicate check looks only in the
        // list the path is about to join.
        if (referenceCoveringIndex(full, ban) == -1 && !target->contains(full) &&
            !referenceFilteredOut(full, filter))
            target->add(full);
    }
    reader.close();
    return skipped ? firstNotAbsolute : 0;
}

// Tree files of a few hundred kilobytes (several read blocks) from random lines, with and without the
// things that only the line reader handles: CRs, over-long lines, byte-order marks; NUL bytes, trailing
// slashes, lines without a slash and duplicates in between.
TEST_F(Scanfile, BlockSearchAgreesWithLineByLine)
{
    // The fixed seed gives the same files on each run of a build, so a disagreement can be
    // reproduced.
    std::mt19937 rng(7);
    auto pick = [&](std::initializer_list<const char*> xs) { return *(xs.begin() + rng() % xs.size()); };
    auto randomLine = [&](bool hazards) {
        std::string line = pick({"", "/", "c:/", "d:/x/", "sub/"});
        int depth = static_cast<int>(rng() % 5);
        for (int i = 0; i < depth; ++i) {
            line += pick(
                {"lib", "LIB", "library", "src", "Src/lib", "x", "caf\xe9", "CAF\xc9", "a b", "lb", "l"});
            line += i + 1 < depth || rng() % 8 == 0 ? "/" : "";
        }
        // The s suffix keeps the NUL: a plain literal would end there and add nothing. The "/lib"
        // behind it must not make the line match.
        if (rng() % 50 == 0) line += "\0/lib"s;
        if (hazards && rng() % 400 == 0) line.insert(rng() % (line.size() + 1), "\r");
        if (hazards && rng() % 3000 == 0) line += std::string(4000 + rng() % 200, 'l');
        return line;
    };
    auto randomFile = [&](std::size_t lines, bool hazards) {
        std::string content;
        for (std::size_t i = 0; i < lines; ++i)
            content += randomLine(hazards) + "\n";
        return content;
    };
    // No line here begins with '/' and the file is not read as relative, so nothing may be listed.
    // What the two searches compare is the number returned: 1 as soon as some line would have
    // matched.
    std::string flat;
    for (int i = 0; i < 16000; ++i)
        flat += pick({"lib", "LIB", "library", "x", "lb", "l"}) + std::to_string(i) + "\n";
    const std::size_t big = 30000;
    std::string crlf = randomFile(big, false);
    // The inserted CR moves the LF to lf + 1, so the next look starts at lf + 2; from lf + 1 it
    // would find the same LF forever.
    for (std::size_t lf = crlf.find('\n'); lf != std::string::npos; lf = crlf.find('\n', lf + 2))
        crlf.insert(lf, "\r");
    // Files of several read blocks and files within one: both kinds of each.
    std::vector<std::string> files = {
        file("clean.qop", randomFile(big, false)),
        file("flat.qop", flat),
        file("hazards.qop", randomFile(6000, true)),
        file("late.qop", randomFile(big, false) + "/x/lib\r\n" + randomFile(100, false)),
        file("late-small.qop", randomFile(12000, false) + "/x/lib\r\n" + randomFile(100, false)),
        file("long.qop", randomFile(big, false) + std::string(4095, 'l') + "\n" + std::string(4096, 'l') +
                             "\n/lib\n" + randomFile(100, false)),
        file("huge.qop", randomFile(100, false) + std::string(300000, 'l') + "\n/lib\n"),
        file("bom.qop", "\xef\xbb\xbf/lib\n" + randomFile(big, false)),
        file("nolf.qop", randomFile(big, false) + "/x/lib"),
        file("nolf-small.qop", randomFile(100, false) + "/x/lib"),
        file("crlf.qop", crlf),
        file("data/rtdata.qop", randomFile(big, false)),
        file("hazards/rtdata.qop", randomFile(6000, true)),
    };
    // Files below 262144 bytes would not do for the block borders, so the test stops here if the
    // generator comes to write shorter ones.
    for (const char* several : {"clean", "late", "long", "bom", "nolf", "crlf", "data/rtdata"})
        ASSERT_GE(std::filesystem::file_size(box.path(several + ".qop"s)), 1u << 18) << several;
    const char* names[] = {"lib", "l",    "li?b",   "src/lib", "d:/x/lib", "*ib",
                           "*x*", "**b?", "*a\\ b", "cafe",    "/"};
    struct Options
    {
        bool ignoreCase, wildOnly, ignoreDiacritics;
        Paths ban, filter;
    };
    const Options options[] = {
        {true, false, false, {}, {}},
        {true, true, false, {}, {}},
        {true, false, true, {"*/src"}, {}},
        {false, false, false, {}, {"*x*"}},
    };
    setenv("QOPCODEPAGE", "1252", 1);
    for (const auto& path : files) {
        for (const char* name : names) {
            for (const auto& o : options) {
                const bool ic = o.ignoreCase, wo = o.wildOnly, id = o.ignoreDiacritics;
                const bool rel = path.find("rtdata") != std::string::npos;
                ban = setOf(o.ban);
                filter = setOf(o.filter);
                // New lists for each combination: a perfect match left from the last one would
                // shut out wild matches in this one. The error output is captured for each search
                // separately, so that the messages can be compared as well.
                MatchList p1, w1;
                PathList p2, w2;
                testing::internal::CaptureStderr();
                const std::size_t skipped1 =
                    searchTreeFile(name, path, {ic, id, rel, wo, &ban, &filter}, p1, w1);
                const std::string err1 = testing::internal::GetCapturedStderr();
                testing::internal::CaptureStderr();
                const std::size_t skipped2 = searchByLines(name, path, ic, p2, w2, ban, filter, rel, wo, id);
                const std::string err2 = testing::internal::GetCapturedStderr();
                const std::string what = path + " name " + name + " options " + std::to_string(&o - options);
                EXPECT_EQ(skipped1, skipped2) << what;
                EXPECT_EQ(listed(p1), sorted(p2.array)) << what;
                EXPECT_EQ(listed(w1), sorted(w2.array)) << what;
                EXPECT_EQ(err1, err2) << what;
            }
        }
    }
    unsetenv("QOPCODEPAGE");
}

// The same in a UTF-8 locale, with names beyond ASCII: composed and decomposed, in other scripts, and
// bytes that are no UTF-8, at the start, inside and at the end of leading and last components.
TEST_F(Scanfile, BlockSearchAgreesWithLineByLineInUtf8)
{
    std::mt19937 rng(11);
    auto pick = [&](std::initializer_list<const char*> xs) { return *(xs.begin() + rng() % xs.size()); };
    auto randomFile = [&](std::size_t lines) {
        std::string content;
        for (std::size_t i = 0; i < lines; ++i) {
            std::string line = pick({"", "/", "c:/", "sub/"});
            const int depth = static_cast<int>(rng() % 5);
            for (int d = 0; d < depth; ++d) {
                // A literal is split where a letter such as C, d or e follows a hex escape, since
                // the escape would take that letter in as a further digit.
                line += pick({"lib", "R\xc3\xa9sum\xc3\xa9", "Re\xcc\x81sume\xcc\x81", "resume", "RESUMES",
                              "\xc3\x89"
                              "COLE",
                              "ecole",
                              "\xc5\x81\xc3\xb3"
                              "d\xc5\xba",
                              "lodz", "\xe6\x97\xa5\xe6\x9c\xac", "caf\xe9", "\xc3", "\xe9t\xe9", "x\xcc\x81",
                              "Stra\xc3\x9f"
                              "e",
                              "strasse"});
                line += d + 1 < depth || rng() % 8 == 0 ? "/" : "";
            }
            content += line + "\n";
        }
        return content;
    };
    const std::vector<std::string> files = {file("utf8.qop", randomFile(20000)),
                                            file("bom8.qop", "\xef\xbb\xbf" + randomFile(300))};
    ASSERT_GE(std::filesystem::file_size(files[0]), 1u << 18); // several blocks
    const char* names[] = {"r\xc3\xa9sum\xc3\xa9",
                           "resume",
                           "\xc3\xa9"
                           "cole",
                           "ecole",
                           "\xc5\x82odz",
                           "lodz",
                           "r?sum?",
                           "\xe6\x97\xa5*",
                           "caf\xe9",
                           "\xc3",
                           "stra\xc3\x9f"
                           "e",
                           "strasse",
                           "sub/r\xc3\xa9s",
                           "[\xc3\xa0-\xc3\xbf]*",
                           "x",
                           "*\xcc\x81",
                           "*sum*",
                           "*d\xc5\xba",
                           "*S*E"};
    setenv("QOPCODEPAGE", "65001", 1);
    // Two searches that both find nothing agree as well, so the matches are counted to show that
    // the comparison had something to compare.
    std::size_t found = 0;
    for (const auto& path : files) {
        for (const char* name : names) {
            // The four rounds are: case ignored; case regarded; case and diacritics ignored; the
            // same with wild matches only.
            for (int o = 0; o < 4; ++o) {
                const bool ic = o != 1, id = o >= 2, wo = o == 3;
                MatchList p1, w1;
                PathList p2, w2;
                const std::size_t skipped1 =
                    searchTreeFile(name, path, {ic, id, false, wo, &ban, &filter}, p1, w1);
                const std::size_t skipped2 =
                    searchByLines(name, path, ic, p2, w2, ban, filter, false, wo, id);
                const std::string what = path + " name " + name + " options " + std::to_string(o);
                EXPECT_EQ(skipped1, skipped2) << what;
                EXPECT_EQ(listed(p1), sorted(p2.array)) << what;
                EXPECT_EQ(listed(w1), sorted(w2.array)) << what;
                found += p1.size() + w1.size();
            }
        }
    }
    unsetenv("QOPCODEPAGE");
    EXPECT_GT(found, 10000u); // the names do find lines
}

// A writer that truncates the tree file in place and writes it again while searches run over it: a
// search must neither die of the bytes that vanish under it nor report one that is not a line
// of the file. The writer rests between searches, with the file whole, while the matches are read.
TEST_F(Scanfile, TreeFileShrinkingDuringTheSearch)
{
    std::string content;
    std::set<std::string> lines;
    for (int i = 0; i < 40000; ++i) {
        lines.insert("/p/" + std::to_string(i) + "/lib");
        content += "/p/" + std::to_string(i) + "/lib\n";
    }
    const std::string tree = file("tree.qop", content);
    ASSERT_GE(content.size(), 1u << 18); // several blocks
    // Held by the writer for a whole truncation and rewrite, and by the main thread while it
    // checks the matches. The search itself runs without it, so the cuts can fall into it.
    std::mutex cycle;
    std::atomic<bool> searching{false}, done{false};
    std::atomic<unsigned> cuts{0};
    std::thread writer([&] {
        const int fd = open(tree.c_str(), O_WRONLY);
        while (!done) {
            {
                std::lock_guard<std::mutex> lock(cycle);
                // Looked at under the lock. The main thread clears the flag before it takes the
                // lock, so once it has the lock no rewrite is under way and none can start until
                // the next run.
                if (searching) {
                    // The cut goes round in three steps: to nothing, to half and to a third. Of
                    // the 508890 bytes written above that leaves 0, 254445 or 169630.
                    const auto cut = static_cast<off_t>(cuts % 3 == 0 ? 0 : content.size() / (cuts % 3 + 1));
                    if (ftruncate(fd, cut) != 0 || pwrite(fd, content.data(), content.size(), 0) < 0) break;
                    ++cuts;
                }
            }
            std::this_thread::yield();
        }
        close(fd);
    });
    for (int run = 0; run < 50; ++run) {
        perfect = {};
        searching = true;
        search("lib", tree);
        searching = false;
        std::lock_guard<std::mutex> lock(cycle); // the file is whole again
        const Paths found = listed(perfect);
        // Only membership is checked, not the count: a search over a shortened file may miss
        // lines, and how many depends on timing. A path pieced together from cut bytes would not
        // be in the set.
        for (const std::string& path : found)
            ASSERT_TRUE(lines.count(path)) << path;
    }
    // Has to come before the join, as the writer loops until it sees the flag.
    done = true;
    writer.join();
    EXPECT_GT(cuts, 0u);
}

TEST(TrimTrailingSlash, Cases)
{
    // The result is the length to keep. At most one slash goes, so "a//" keeps 2 bytes, and a lone
    // "/" stays whole, as it would otherwise turn into an empty line.
    const std::pair<const char*, std::size_t> cases[] = {
        {"/a/", 2}, {"/", 1}, {"c:/", 2}, {"a//", 2}, {"", 0}, {"ab", 2},
    };
    for (const auto& [line, len] : cases)
        EXPECT_EQ(trimTrailingSlash(line), len) << line;
}

TEST(OneEditApart, Cases)
{
    // Equal words count as apart by one edit too. Otherwise one character may be added, dropped or
    // replaced, or two neighbours swapped: "pasrer" is "parser" with 'r' and 's' exchanged.
    // "psraer" fails because the exchanged letters are not neighbours, and "prasre" because it
    // takes two swaps.
    struct Pair
    {
        const char *a, *b;
        bool apart;
    } pairs[] = {
        {"parser", "parser", true},  {"parser", "parsr", true},
        {"parsr", "parser", true},   {"parser", "pasrer", true},
        {"parser", "parsxr", true},  {"parser", "xarser", true},
        {"parser", "parsex", true},  {"parser", "aprser", true},
        {"parser", "parsre", true},  {"", "a", true},
        {"", "ab", false},           {"parser", "prasre", false},
        {"parser", "pxrsxr", false}, {"parser", "parserxx", false},
        {"parser", "psraer", false}, {"ab", "ba", true},
        {"abc", "cba", false},       {"abcd", "xacd", false},
    };
    for (const Pair& c : pairs) {
        const std::vector<std::uint32_t> a(c.a, c.a + std::strlen(c.a)), b(c.b, c.b + std::strlen(c.b));
        EXPECT_EQ(oneEditApart(a, b), c.apart) << c.a << " " << c.b;
    }
}

} // namespace
