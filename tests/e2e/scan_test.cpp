// Disk scans from the command line and before a search: what the tree files hold afterwards.
#include "e2e.h"

#include "support/unprivileged.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

// Runs qop's disk scans in a sandbox and compares the tree file, the go script, the messages and
// the exit status with what each option should leave. The fixture builds a small directory tree
// before each test; a test then sets environment variables or writes a tree file, runs qop, and
// reads the results back. Where siblings make the order of lines uncertain, the text goes through
// the fixture's scan check, which splits it into lines here and tests structure and content apart.
// Where the tree is a plain chain, the whole text is compared at once. The environment is shared
// by the runs of one test, so tests with several cases set or erase their variables before each
// run.
std::vector<std::string> linesOf(const std::string& text)
{
    // A last line without a line feed gets a marker, so it can equal no expected path: "a\nb"
    // gives "a" and "b<no line feed>". A final line feed adds no empty line, and empty text gives
    // no lines at all, but "\n" gives one empty line, which is how the root of a relative tree
    // file reads.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Gives each test the same directories: d for scans with branches, s1 and s2 for scans whose exact
// text is known, and one directory below home. It writes no tree file, so a test that needs an
// earlier one makes it itself.
class Scan : public E2eTest
{
  protected:
    void SetUp() override
    {
        // d has siblings, whose order is the system's; s1 and s2 are chains, whose order is fixed.
        dirs({"@/d/src/lib", "@/d/src/include", "@/d/doc/html", "@/s1/a/b", "@/s2/c", "@/home/h1"});
        // A plain file among the directories of d: it must not turn up in a scan, and it serves as
        // a root that is no directory.
        Sandbox::write(at("@/d/file.txt"), "not a directory\n");
    }

    // The lines of a scan: the root first, each directory before those below it and each subtree in
    // one piece; siblings come in the order the system lists them, so the lines are compared as a set.
    void expectScan(const std::string& text, std::vector<std::string> expected) const
    {
        // The expected list must not be empty and must begin with the root, because its first
        // entry is compared with the first line before anything is sorted.
        for (std::string& e : expected)
            e = at(e);
        std::vector<std::string> lines = linesOf(text);
        ASSERT_FALSE(lines.empty()) << text;
        EXPECT_EQ(lines[0], expected[0]);
        // Looks for each line's parent among the lines before it only. A line without a slash has
        // the empty string as its parent, which is the root line of a relative tree file: "src" is
        // accepted because "" stands first.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::size_t slash = lines[i].rfind('/');
            std::string parent = slash == std::string::npos ? "" : lines[i].substr(0, slash);
            EXPECT_NE(std::find(lines.begin(), lines.begin() + static_cast<long>(i), parent),
                      lines.begin() + static_cast<long>(i))
                << lines[i] << " before its parent in\n"
                << text;
        }
        // Skips the unbroken run of lines below line i, then fails if another one turns up later.
        // With d, d/src, d/doc, d/src/lib the run of d/src ends at d/doc, and d/src/lib after it
        // counts as split. The slash at the end of the prefix keeps node_modulesx from passing as
        // something below node_modules.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string below = lines[i] + "/";
            std::size_t j = i + 1;
            while (j < lines.size() && lines[j].starts_with(below))
                ++j;
            for (std::size_t k = j; k < lines.size(); ++k)
                EXPECT_FALSE(lines[k].starts_with(below)) << lines[i] << " split in\n" << text;
        }
        // Sorting both sides drops the order, which has been checked by now, but keeps duplicates:
        // a directory listed twice still fails.
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }

    const std::vector<std::string> allOfD = {"@/d",     "@/d/src",     "@/d/src/lib", "@/d/src/include",
                                             "@/d/doc", "@/d/doc/html"};
};

TEST_F(Scan, MinusSScansTheQopScanDirectoriesInTurn)
{
    tree({"@/old"});
    // The empty entries between and after the semicolons are passed over, and the slash after s2
    // is gone from both the message and the tree file.
    sb.env["QOPSCAN"] = at("@/s1;;@/s2/;");
    // Old content, so that the check of the go script shows that a scan without a search
    // overwrites it.
    Sandbox::write(at("@/home/qop.go"), "old\n");
    expectRun(run({"-s"}), scanning("@/home/treedata.qop", "@/s1") + scanning("@/home/treedata.qop", "@/s2"));
    // The old line is gone but s1 is still there: the first scan replaces the file and the second
    // adds to it.
    EXPECT_EQ(treeText(), at("@/s1\n@/s1/a\n@/s1/a/b\n@/s2\n@/s2/c\n"));
    EXPECT_EQ(go(), "\n");
}

TEST_F(Scan, ScanPathReplacesTheTreeFileAndTheSearchUsesIt)
{
    tree({"@/old"});
    expectRun(run({"-S", "@/d/"}), scanning("@/home/treedata.qop", "@/d"));
    expectScan(treeText(), allOfD);

    // Puts the old tree back, so that the second run has to replace it by itself.
    tree({"@/old"});
    expectRun(run({"-S", "@/d", "lib"}), scanning("@/home/treedata.qop", "@/d") + at("-> @/d/src/lib\n"));
    expectScan(treeText(), allOfD);
    EXPECT_EQ(go(), at("cd @/d/src/lib\n"));
}

TEST_F(Scan, PlusSWritesARelativeTreeFileInThePath)
{
    tree({"@/old"});
    // The tree file lies inside the scanned directory and its lines are relative to it, so the
    // root is an empty line.
    expectRun(run({"+S", "@/d"}), scanning("@/d/rtdata.qop", "@/d"));
    expectScan(file("@/d/rtdata.qop"), {"", "src", "src/lib", "src/include", "doc", "doc/html"});
    EXPECT_EQ(treeText(), at("@/old\n"));
    EXPECT_EQ(go(), "\n");

    // The main tree file holds only the old line, so the match can come only from the relative
    // one, whose "src/include" is joined to the directory given with -n.
    expectRun(run({"-n", "@/d", "include"}), at("-> @/d/src/include\n"));
    EXPECT_EQ(go(), at("cd @/d/src/include\n"));
}

TEST_F(Scan, ExcludedDirectoriesAreLeftOutWithEverythingBelowThem)
{
    // The line ends in CR LF: were the CR kept as part of the path, it would match nothing and doc
    // would stay in the scan.
    Sandbox::write(at("@/exclude.qop"), at("@/d/doc\r\n"));
    // An exclusion may end in a slash, hold a wildcard (s* takes src) or differ in case (@/D/SRC
    // takes src too), and an entry that matches nothing does not disturb the others.
    struct Case
    {
        std::vector<std::string> args;
        std::string qopexclude;
        std::vector<std::string> lines; // empty: an empty file
    } cases[] = {
        {{"-x", "@/d/src", "-S", "@/d"}, "", {"@/d", "@/d/doc", "@/d/doc/html"}},
        {{"-x", "@/d/src/", "-S", "@/d"}, "", {"@/d", "@/d/doc", "@/d/doc/html"}},
        {{"-S", "@/d"}, "@/d/s*", {"@/d", "@/d/doc", "@/d/doc/html"}},
        {{"-S", "@/d"}, "@/nothing;@/D/SRC", {"@/d", "@/d/doc", "@/d/doc/html"}},
        {{"-xf", "@/exclude.qop", "-S", "@/d"}, "", {"@/d", "@/d/src", "@/d/src/lib", "@/d/src/include"}},
        // Options act in order: an exclusion after the scan comes too late.
        {{"-S", "@/d", "-x", "@/d/src"}, "", allOfD},
        {{"-x", "@/d", "-S", "@/d"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " QOPEXCLUDE=" + c.qopexclude);
        // The variable would otherwise carry over from the case before.
        if (c.qopexclude.empty())
            sb.env.erase("QOPEXCLUDE");
        else
            sb.env["QOPEXCLUDE"] = at(c.qopexclude);
        expectRun(run(c.args), scanning("@/home/treedata.qop", "@/d"));
        // An excluded root leaves an empty file, which the scan check cannot take: it demands a
        // first line.
        if (c.lines.empty())
            EXPECT_EQ(treeText(), "");
        else
            expectScan(treeText(), c.lines);
    }
}

TEST_F(Scan, AnExcludedNameLeavesOutEveryDirectoryOfThatName)
{
    // node_modulesx and Node_Modules are there to catch a comparison by prefix or without regard
    // to case.
    dirs({"@/n/node_modules/x", "@/n/a/node_modules/y", "@/n/a/b/node_modules", "@/n/a/node_modulesx",
          "@/n/a/Node_Modules", "@/n/Grüße/tmp"});
    Sandbox::write(at("@/names.qop"), "tmp\nnode_modules\n");
    const std::vector<std::string> all = {"@/n",
                                          "@/n/node_modules",
                                          "@/n/node_modules/x",
                                          "@/n/a",
                                          "@/n/a/node_modules",
                                          "@/n/a/node_modules/y",
                                          "@/n/a/b",
                                          "@/n/a/b/node_modules",
                                          "@/n/a/node_modulesx",
                                          "@/n/a/Node_Modules",
                                          "@/n/Grüße",
                                          "@/n/Grüße/tmp"};
    const std::vector<std::string> noModules = {
        "@/n", "@/n/a", "@/n/a/b", "@/n/a/node_modulesx", "@/n/a/Node_Modules", "@/n/Grüße", "@/n/Grüße/tmp"};
    struct Case
    {
        std::vector<std::string> args;
        std::string qopexclude;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-x", "node_modules", "-S", "@/n"}, "", noModules},
        {{"-S", "@/n"}, "node_modules", noModules},
        {{"-S", "@/n"}, "@/nothing;node_modules", noModules},
        {{"-xf", "@/names.qop", "-S", "@/n"},
         "",
         {"@/n", "@/n/a", "@/n/a/b", "@/n/a/node_modulesx", "@/n/a/Node_Modules", "@/n/Grüße"}},
        // Names are compared exactly, wildcards allowed.
        {{"-x", "NODE_MODULES", "-S", "@/n"}, "", all},
        {{"-x", "node_modules?", "-x", "[NG]*", "-S", "@/n"},
         "",
         {"@/n", "@/n/node_modules", "@/n/node_modules/x", "@/n/a", "@/n/a/node_modules",
          "@/n/a/node_modules/y", "@/n/a/b", "@/n/a/b/node_modules"}},
        // An entry with a '/' is a path, as before (case ignored); the root is walked whatever its name.
        {{"-x", "*/node_modules", "-S", "@/n"},
         "",
         {"@/n", "@/n/a", "@/n/a/b", "@/n/a/node_modulesx", "@/n/Grüße", "@/n/Grüße/tmp"}},
        {{"-x", "n", "-S", "@/n"}, "", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " QOPEXCLUDE=" + c.qopexclude);
        if (c.qopexclude.empty())
            sb.env.erase("QOPEXCLUDE");
        else
            sb.env["QOPEXCLUDE"] = at(c.qopexclude);
        expectRun(run(c.args), scanning("@/home/treedata.qop", "@/n"));
        expectScan(treeText(), c.lines);
    }
}

TEST_F(Scan, VersionControlFoldersAreListedButNotEntered)
{
    // cvs in small letters and .gitignore.d resemble the version control names without being equal
    // to them, so both must be walked as usual.
    dirs({"@/v/p/.git/objects/ab", "@/v/p/.git/refs", "@/v/q/.hg/store", "@/v/q/CVS/x", "@/v/q/cvs/x",
          "@/v/r/.svn/x", "@/v/r/.bzr/x", "@/v/r/_darcs/x", "@/v/r/src/.gitignore.d"});
    const std::vector<std::string> everything = {"@/v",
                                                 "@/v/p",
                                                 "@/v/p/.git",
                                                 "@/v/p/.git/objects",
                                                 "@/v/p/.git/objects/ab",
                                                 "@/v/p/.git/refs",
                                                 "@/v/q",
                                                 "@/v/q/.hg",
                                                 "@/v/q/.hg/store",
                                                 "@/v/q/CVS",
                                                 "@/v/q/CVS/x",
                                                 "@/v/q/cvs",
                                                 "@/v/q/cvs/x",
                                                 "@/v/r",
                                                 "@/v/r/.svn",
                                                 "@/v/r/.svn/x",
                                                 "@/v/r/.bzr",
                                                 "@/v/r/.bzr/x",
                                                 "@/v/r/_darcs",
                                                 "@/v/r/_darcs/x",
                                                 "@/v/r/src",
                                                 "@/v/r/src/.gitignore.d"};
    // Unset means the built-in names, while an empty value means none, so everything is walked. A
    // value replaces the built-in names rather than adding to them: with x;;.git the scan enters
    // .hg and lists its store. With objects, that directory is listed but ab below it is not.
    struct Case
    {
        const char* prune; // null: QOPPRUNENAMES unset
        std::vector<std::string> lines;
        std::string err = {};
    } cases[] = {
        {nullptr,
         {"@/v", "@/v/p", "@/v/p/.git", "@/v/q", "@/v/q/.hg", "@/v/q/CVS", "@/v/q/cvs", "@/v/q/cvs/x",
          "@/v/r", "@/v/r/.svn", "@/v/r/.bzr", "@/v/r/_darcs", "@/v/r/src", "@/v/r/src/.gitignore.d"}},
        {"", everything},
        {"x;;.git",
         {"@/v", "@/v/p", "@/v/p/.git", "@/v/q", "@/v/q/.hg", "@/v/q/.hg/store", "@/v/q/CVS", "@/v/q/CVS/x",
          "@/v/q/cvs", "@/v/q/cvs/x", "@/v/r", "@/v/r/.svn", "@/v/r/.svn/x", "@/v/r/.bzr", "@/v/r/.bzr/x",
          "@/v/r/_darcs", "@/v/r/_darcs/x", "@/v/r/src", "@/v/r/src/.gitignore.d"}},
        {"objects;@/v/q",
         {"@/v",
          "@/v/p",
          "@/v/p/.git",
          "@/v/p/.git/objects",
          "@/v/p/.git/refs",
          "@/v/q",
          "@/v/q/.hg",
          "@/v/q/.hg/store",
          "@/v/q/CVS",
          "@/v/q/CVS/x",
          "@/v/q/cvs",
          "@/v/q/cvs/x",
          "@/v/r",
          "@/v/r/.svn",
          "@/v/r/.svn/x",
          "@/v/r/.bzr",
          "@/v/r/.bzr/x",
          "@/v/r/_darcs",
          "@/v/r/_darcs/x",
          "@/v/r/src",
          "@/v/r/src/.gitignore.d"},
         "Qop: error: QOPPRUNENAMES holds @/v/q, which is no directory name (a name has no '/').\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prune ? c.prune : "(unset)");
        if (c.prune)
            sb.env["QOPPRUNENAMES"] = at(c.prune);
        else
            sb.env.erase("QOPPRUNENAMES");
        // A name with a slash is reported and makes the status 1, but the scan still runs and the
        // other names in the list still count.
        expectRun(run({"-S", "@/v"}), scanning("@/home/treedata.qop", "@/v"), at(c.err),
                  c.err.empty() ? 0 : 1);
        expectScan(treeText(), c.lines);
    }
    // A root is entered whatever its name.
    sb.env.erase("QOPPRUNENAMES");
    expectRun(run({"-S", "@/v/p/.git"}), scanning("@/home/treedata.qop", "@/v/p/.git"));
    expectScan(treeText(), {"@/v/p/.git", "@/v/p/.git/objects", "@/v/p/.git/objects/ab", "@/v/p/.git/refs"});
}

TEST_F(Scan, AddingATreeAppends)
{
    tree({"@/old"});
    expectRun(run({"-A", "@/s2"}), scanning("@/home/treedata.qop", "@/s2"));
    EXPECT_EQ(treeText(), at("@/old\n@/s2\n@/s2/c\n"));

    // Two -E options in one run both append to the extra file, and the main tree file stays as the
    // -A run left it.
    expectRun(run({"-E", "@/s1", "-E", "@/s2"}),
              scanning("@/home/extra.qop", "@/s1") + scanning("@/home/extra.qop", "@/s2"));
    EXPECT_EQ(file("@/home/extra.qop"), at("@/s1\n@/s1/a\n@/s1/a/b\n@/s2\n@/s2/c\n"));
    EXPECT_EQ(treeText(), at("@/old\n@/s2\n@/s2/c\n"));
}

TEST_F(Scan, KernelWindowsAreWrittenButNotWalked)
{
    // /sys/kernel shows that a root inside such a file system is treated like its top. A system
    // without one of these directories skips it.
    for (const char* root : {"/proc", "/sys", "/sys/kernel"}) {
        if (!std::filesystem::is_directory(root)) continue;
        tree({"@/old"});
        expectRun(run({"-S", root}), scanning("@/home/treedata.qop", root));
        EXPECT_EQ(treeText(), std::string(root) + "\n");
    }
}

TEST_F(Scan, ARootThatIsNoDirectoryLeavesTheTreeFileAlone)
{
    tree({"@/old"});
    expectRun(run({"-S", "@/d/file.txt"}), at("Qop: @/d/file.txt is not a directory.\n"), "", 1);
    expectRun(run({"-S", "@/missing"}), at("Qop: @/missing is not a directory.\n"),
              at("Qop: error: @/missing: No such file or directory\n"), 1);
    EXPECT_EQ(treeText(), at("@/old\n"));
    // The failed scan must not create the directory it was asked for.
    EXPECT_FALSE(Sandbox::exists(at("@/missing")));
}

TEST_F(Scan, AnUnwritableTreeFileFallsBackToTheTemporaryDirectory)
{
    // Root writes into read-only directories: the runs are an ordinary user's.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    sb.unprivileged = true;
    dirs({"@/t", "@/ro", "@/g"});
    // The tree file belongs in the read-only directory, while the stack file and, through -G, the
    // go script go to a writable one, so the tree file is the one write that is denied.
    sb.env["QOPHOME"] = at("@/ro");
    sb.env["QOPSTACKFILE"] = at("@/g/stack.qop");
    std::filesystem::permissions(at("@/ro"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string denied = at("Qop: error: Unable to write file @/ro/treedata.qop: Permission denied\n");

    sb.env["TEMP"] = at("@/t");
    // The search still runs on the tree file in TEMP and writes its cd, although the status is 1.
    expectRun(run({"-G", "@/g", "-S", "@/s2", "c"}),
              scanning("@/ro/treedata.qop", "@/s2") +
                  at("Qop: Writing file \"@/t/treedata.qop\"\n-> @/s2/c\n"),
              denied, 1); // the tree file asked for was not written: an error, reported as such
    EXPECT_EQ(file("@/t/treedata.qop"), at("@/s2\n@/s2/c\n"));
    EXPECT_EQ(file("@/g/qop.go"), at("cd @/s2/c\n"));

    // TEMP unusable, TMP next.
    sb.env["TEMP"] = at("@/ro");
    sb.env["TMP"] = at("@/t/tmp");
    dirs({"@/t/tmp"});
    // The unusable TEMP adds no message of its own: the error output holds just the denial for the
    // tree file asked for.
    expectRun(run({"-G", "@/g", "-S", "@/s1"}),
              scanning("@/ro/treedata.qop", "@/s1") + at("Qop: Writing file \"@/t/tmp/treedata.qop\"\n"),
              denied, 1);
    EXPECT_EQ(file("@/t/tmp/treedata.qop"), at("@/s1\n@/s1/a\n@/s1/a/b\n"));

    // Nowhere to write: the request then finds no tree file and tries a scan of HOME, which fails alike.
    sb.env.erase("TEMP");
    sb.env.erase("TMP");
    const std::string writing = at("Qop: Writing file \"@/ro/treedata.qop\"\n");
    const std::string failed = denied +
                               "Qop: error: Write access to tree-file denied.\n"
                               "Qop: error: Set TEMP environment variable if this is a read-only disk.\n";
    // Each message comes twice, once for the scan of s1 and once for the scan of HOME that follows
    // when no tree file is found.
    expectRun(run({"-G", "@/g", "-S", "@/s1"}),
              scanning("@/ro/treedata.qop", "@/s1") + writing + scanning("@/ro/treedata.qop", "@/home") +
                  writing,
              failed + failed, 1);
    EXPECT_EQ(file("@/g/qop.go"), "\n");
}

TEST_F(Scan, AMissingTreeFileIsBuiltBeforeTheSearch)
{
    // No tree file has been written at this point, so a plain search has to scan first.
    sb.env["QOPSCAN"] = at("@/d");
    expectRun(run({"lib"}), scanning("@/home/treedata.qop", "@/d") + at("-> @/d/src/lib\n"));
    expectScan(treeText(), allOfD);
    EXPECT_EQ(go(), at("cd @/d/src/lib\n"));

    // Without QOPSCAN it is HOME that is scanned; without a name the run goes home.
    std::filesystem::remove(at("@/home/treedata.qop"));
    sb.env.erase("QOPSCAN");
    expectRun(run({}), scanning("@/home/treedata.qop", "@/home") + at("-> @/home\n"));
    EXPECT_EQ(treeText(), at("@/home\n@/home/h1\n"));
    EXPECT_EQ(go(), at("cd @/home\n"));
}

} // namespace
