// Which directories a name finds: perfect and wild matches, path components, wildcards, case and
// diacritics, the ban and filter lists, duplicates, and the order of the tree files searched.
#include "e2e.h"

#include <filesystem>

namespace {

const std::vector<std::string> FOUR = {"@/src/lib", "@/src/library", "@/usr/lib", "@/src/lib/x"};

class Matching : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/src/lib/x", "@/src/library", "@/usr/lib", "@/xsrc/lib", "@/src/Lib", "@/proj/sub/lib",
              "@/proj/sub/library"});
        tree(FOUR);
    }

    // The line-mode list of several matches, answered with Enter.
    std::string offered(const std::string& kind, const std::vector<std::string>& paths) const
    {
        std::string s;
        for (std::size_t i = 0; i < paths.size(); ++i)
            s += std::to_string(i + 1) + "  " + at(paths[i]) + "\n";
        return s + "\n" + kind + " match for " + std::to_string(paths.size()) +
               " directories.\nPlease choose one (<Enter> to abort): ";
    }

    // The exit status of a dump: 1 when it found nothing.
    static int found(const std::string& dump) { return dump.empty() ? 1 : 0; }
};

TEST_F(Matching, NamesAgainstTreeLines)
{
    struct Case
    {
        std::vector<std::string> lines;
        std::string name;
        std::string found;
    } cases[] = {
        // Perfect matches only; a wild one after the first perfect is not even collected.
        {FOUR, "lib", "@/src/lib\n@/usr/lib\n"},
        {FOUR, "libr", "@/src/library\n"},
        // A perfect match found later still wins over an earlier wild one.
        {{"@/src/library", "@/src/lib"}, "lib", "@/src/lib\n"},
        // The rules of names and wildcards are the candidate search's; here only their wiring.
        {{"@/src/lib", "@/xsrc/lib", "@/usr/lib"}, "src/l*", "@/src/lib\n@/xsrc/lib\n"},
        {FOUR, "nothing", ""},
        // Lines are matched as stored, less a trailing slash.
        {{"@/src/lib/", "@//usr//lib"}, "lib", "@//usr//lib\n@/src/lib\n"},
        // Duplicates are taken once; another spelling is another directory.
        {{"@/src/lib", "@/src/lib", "@/SRC/LIB", "@/usr/lib"}, "lib", "@/SRC/LIB\n@/src/lib\n@/usr/lib\n"},
        {{"@/SRC/LIB", "@/src/lib"}, "lib", "@/SRC/LIB\n@/src/lib\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " in " + testing::PrintToString(c.lines));
        tree(c.lines);
        expectRun(run({"-od", c.name}), at(c.found), "", found(c.found));
    }
}

TEST_F(Matching, PerfectAndWildListsAreOfferedAsSuch)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-o", "lib"}, offered("Perfect", {"@/src/lib", "@/usr/lib"})},
        {{"-o", "l?b"}, offered("Wild", {"@/src/lib", "@/usr/lib"})},
        {{"-o", "-w", "lib"}, offered("Wild", {"@/src/lib", "@/src/library", "@/usr/lib"})},
        {{"-o", "--wild-match-only", "lib"}, offered("Wild", {"@/src/lib", "@/src/library", "@/usr/lib"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expectRun(run(c.args, "\n"), c.out, "", 1); // nothing chosen
        EXPECT_EQ(go(), "\n");
    }
}

TEST_F(Matching, CaseIsIgnoredUnlessAsked)
{
    tree({"@/src/Lib", "@/usr/lib"});
    struct Case
    {
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        {{"-od", "Lib"}, "@/src/Lib\n@/usr/lib\n"},
        {{"-od", "+i", "Lib"}, "@/src/Lib\n"},
        {{"-od", "--no-ignore-case", "lib"}, "@/usr/lib\n"},
        {{"-od", "+i", "-i", "LIB"}, "@/src/Lib\n@/usr/lib\n"},
        {{"-od", "-X", "-i", "+i", "LIB"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expectRun(run(c.args), at(c.found), "", found(c.found));
    }
}

TEST_F(Matching, DiacriticsFollowTheCodePage)
{
    Sandbox::mkdirs(at("@/caf\xE9"));
    tree({"@/caf\xE9"});
    struct Case
    {
        std::string codepage;
        std::vector<std::string> args;
        bool found;
    } cases[] = {
        {"1252", {"-I", "cafe"}, true},
        {"1252", {"--ignore-diacritics", "CAFE"}, true},
        {"1252", {"cafe"}, false},
        {"1252", {"-I", "+I", "cafe"}, false},
        {"1252", {"-I", "+i", "cafe"}, true},
        {"1252", {"-I", "+i", "cafE"}, false},
        {"850", {"-I", "cafe"}, false}, // E9 is an accented U there
        {"850", {"-I", "cafu"}, true},
        {"866", {"-I", "cafe"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("CP" + c.codepage + " " + testing::PrintToString(c.args));
        sb.env["QOPCODEPAGE"] = c.codepage;
        Sandbox::write(at("@/home/qop.go"), "old\n");
        const std::string name = c.args.back();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-X");
        // The one letter away is named, as -X keeps it back.
        const std::string kept = at("Qop: Did you mean @/caf\xE9? (-X keeps near misses back)\n");
        expectRun(run(args), c.found ? at("-> @/caf\xE9\n") : noMatch(name) + kept, "", c.found ? 0 : 1);
        EXPECT_EQ(go(), c.found ? at("cd @/caf\xE9\n") : "\n");
    }
}

TEST_F(Matching, BannedPathsAndEverythingBelowThemAreLeftOut)
{
    struct Case
    {
        std::string banFile; // contents of HOME/ban.qop, "" for none
        std::string qopban;  // QOPBAN, "" for unset
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        {"@/src\n", "", {"lib"}, "@/usr/lib\n"},
        {"@/SRC\n", "", {"lib"}, "@/usr/lib\n"},
        {"@//src/\r\n", "", {"lib"}, "@/usr/lib\n"},
        {"@/src/lib*\n", "", {"-w", "lib"}, "@/usr/lib\n"},
        {"@/src/lib\n", "", {"-w", "lib"}, "@/src/library\n@/usr/lib\n"},
        {"", "@/usr;;@/nothing;", {"lib"}, "@/src/lib\n"},
        {"@/usr\n", "@/src", {"lib"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banFile + " / " + c.qopban + " / " + testing::PrintToString(c.args));
        std::filesystem::remove(at("@/home/ban.qop"));
        if (!c.banFile.empty()) Sandbox::write(at("@/home/ban.qop"), at(c.banFile));
        if (c.qopban.empty())
            sb.env.erase("QOPBAN");
        else
            sb.env["QOPBAN"] = at(c.qopban);
        std::vector<std::string> args{"-od"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRun(run(args), at(c.found), "", found(c.found));
    }
}

TEST_F(Matching, BanningTheOnlyPerfectMatchLeavesTheWildOnes)
{
    tree({"@/src/library", "@/src/lib", "@/usr/libz"});
    Sandbox::mkdirs(at("@/usr/libz"));
    Sandbox::write(at("@/home/ban.qop"), at("@/src/lib\n"));
    // With -o standard output holds the list and the question; the "->" line is a message.
    expectRun(run({"-o", "lib"}, "2\n"), offered("Wild", {"@/src/library", "@/usr/libz"}),
              at("-> @/usr/libz\n"));
    EXPECT_EQ(go(), at("cd @/usr/libz\n"));
}

TEST_F(Matching, TheFilterKeepsOnlyPathsThatHoldOneOfItsEntries)
{
    struct Case
    {
        std::string filter;
        std::string found;
    } cases[] = {
        {"usr", "@/usr/lib\n"},
        {"nothing;USR", "@/usr/lib\n"},
        {"src;usr", "@/src/lib\n@/usr/lib\n"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        sb.env["QOPFILTER"] = c.filter;
        expectRun(run({"-od", "lib"}), at(c.found), "", found(c.found));
    }
}

TEST_F(Matching, TreeFilesAreSearchedTogether)
{
    // The extra tree file is searched whatever -f says; a path in two files is taken once.
    tree({"@/src/lib"});
    writeLines("@/home/extra.qop", {"@/usr/lib", "@/src/lib"});
    writeLines("@/other.qop", {"@/xsrc/lib", "@/usr/lib"});
    struct Case
    {
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        {{"lib"}, "@/src/lib\n@/usr/lib\n"},
        {{"-f", "@/other.qop", "lib"}, "@/src/lib\n@/usr/lib\n@/xsrc/lib\n"},
        {{"+f", "@/other.qop", "lib"}, "@/src/lib\n@/usr/lib\n@/xsrc/lib\n"},
        {{"+f", "@/other.qop", "+f", "@/other.qop", "lib"}, "@/src/lib\n@/usr/lib\n@/xsrc/lib\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"-od"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRun(run(args), at(c.found), "", found(c.found));
    }
}

TEST_F(Matching, RelativeTreeFilesHoldPathsBelowTheirOwnDirectory)
{
    Sandbox::write(at("@/proj/rtdata.qop"), "\nsub\nsub/lib\nsub/library\n");
    struct Case
    {
        std::vector<std::string> args;
        std::string cwd;
        std::string found;
    } cases[] = {
        {{"-n", "@/proj", "lib"}, "", "@/proj/sub/lib\n"},
        {{"-n", "@/proj/", "libr"}, "", "@/proj/sub/library\n"},
        {{"-n", "@/proj/rtdata.qop", "lib"}, "", "@/proj/sub/lib\n"},
        {{"+n", "@/proj", "lib"}, "", "@/proj/sub/lib\n@/src/lib\n@/usr/lib\n"},
        {{"-n", "proj", "lib"}, "@", "proj/sub/lib\n"},
        // The empty line for the file's own directory never matches.
        {{"-n", "@/proj", "proj"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"-od"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRun(run(args, "", c.cwd), at(c.found), "", found(c.found));
    }

    // The ban list sees the full path.
    sb.env["QOPBAN"] = at("@/proj/sub/lib");
    expectRun(run({"-od", "-n", "@/proj", "lib"}), at("@/proj/sub/library\n"));

    sb.env.erase("QOPBAN");
    expectRun(run({"-n", "@/proj", "lib"}), at("-> @/proj/sub/lib\n"));
    EXPECT_EQ(go(), at("cd @/proj/sub/lib\n"));
}

} // namespace
