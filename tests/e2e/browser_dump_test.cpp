// The tree dump (-gd): the whole tree of all tree files, or the tree of a name's matches, printed in the
// wide and the compact shape.
#include "e2e.h"
#include "support/locales.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BrowserDump : public testing::Test
{
  protected:
    Sandbox sb;

    std::string homeFile(const std::string& name) const { return sb.home() + "/" + name; }

    void expectDump(const std::vector<std::string>& args, const std::string& out, const std::string& err = "")
    {
        RunResult r = sb.run(args);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.goScript().value_or("<missing>"), "\n");
    }
};

TEST_F(BrowserDump, WholeTreeOfAllTreeFilesSorted)
{
    // Unsorted, with a duplicate in the extra tree file, an empty line and untidy separators.
    Sandbox::write(homeFile("treedata.qop"), "/d:/data\r\n/c:/tmp\n\n/c:/games/quake/\n");
    Sandbox::write(homeFile("extra.qop"), "/c://games/doom\n/d:/data\n");
    const std::string wide = " / -+- c: -+- games -+- doom \n"
                             "    |      |         `- quake \n"
                             "    |      `- tmp \n"
                             "    `- d: --- data \n";
    const std::string compact = " / \n"
                                " |-- c: \n"
                                " |   |-- games \n"
                                " |   |   |-- doom \n"
                                " |   |   `-- quake \n"
                                " |   `-- tmp \n"
                                " `-- d: \n"
                                "     `-- data \n";
    expectDump({"-gd"}, wide);
    expectDump({"-gd", "-Tc"}, compact);
    // Line drawing and two-column blanks belong to the screen; the dump stays plain ASCII.
    expectDump({"-gd", "-Td"}, wide);
    expectDump({"-gd", "-Tc", "-Td"}, compact);
}

TEST_F(BrowserDump, RootOnlyTree)
{
    Sandbox::write(homeFile("treedata.qop"), "");
    expectDump({"-gd"}, " / \n");
    expectDump({"-gd", "-Tc"}, " / \n");
}

TEST_F(BrowserDump, TreeFilesNamedOnTheCommandLine)
{
    // -f replaces the main tree file; a missing one is reported once and the others still count.
    Sandbox::write(homeFile("treedata.qop"), "/main/only\n");
    Sandbox::write(sb.path("other.qop"), "/o/b\n/o/a\n");
    RunResult r = sb.run({"-gd", "-f", sb.path("missing.qop"), "+f", sb.path("other.qop")});
    EXPECT_EQ(r.out, " / --- o -+- a \n"
                     "          `- b \n");
    EXPECT_EQ(r.err,
              "Qop: error: Unable to read file " + sb.path("missing.qop") + ": No such file or directory\n");
    EXPECT_EQ(r.status, 1); // a reported failure fails the run
}

TEST_F(BrowserDump, RelativeTreeFilesAreDrawnBelowTheirOwnDirectory)
{
    // As the search takes them: every line below the directory that holds the file, a leading '/'
    // included; the empty line is that directory. A relative PATH is taken from the current directory.
    Sandbox::write(homeFile("P/rtdata.qop"), "\nalpha\nalpha/beta\n");
    for (const std::string& given : {std::string("P"), homeFile("P"), homeFile("P/rtdata.qop")}) {
        SCOPED_TRACE(given);
        expectDump({"-gd", "-n", given}, dumpedChain(homeFile("P/alpha/beta")));
    }
    Sandbox::write(homeFile("P/rtdata.qop"), "/alpha//beta/\n");
    expectDump({"-gd", "-n", "P"}, dumpedChain(homeFile("P/alpha/beta")));
}

TEST_F(BrowserDump, MatchesOfANameInTheOrderOfTheSortedList)
{
    // The list is sorted as text, where a blank comes before '/': "a b" stands before "a", which a
    // sort of the siblings would turn round. Only matches and their ancestors appear.
    Sandbox::write(homeFile("treedata.qop"), "/p/a/x\n/p/a b/x\n/p/other\n/q/y\n");
    expectDump({"-gd", "x"}, " / --- p -+- a b --- x \n"
                             "          `- a --- x \n");
    expectDump({"-gd", "-Tc", "x"}, " / \n"
                                    " `-- p \n"
                                    "     |-- a b \n"
                                    "     |   `-- x \n"
                                    "     `-- a \n"
                                    "         `-- x \n");
}

TEST_F(BrowserDump, NonAsciiNamesKeepConnectorsAlignedInAUtf8Locale)
{
    sb.env["LC_ALL"] = "C.UTF-8";
    Sandbox::write(homeFile("treedata.qop"), "/\xe6\x97\xa5\xe6\x9c\xac/x\n/\xe6\x97\xa5\xe6\x9c\xac/y\n");
    // The name is six bytes but four columns: four blanks stand under it.
    expectDump({"-gd"}, " / --- \xe6\x97\xa5\xe6\x9c\xac -+- x \n" + std::string(13, ' ') + "`- y \n");
    sb.env["LC_ALL"] = "C";
    expectDump({"-gd"}, " / --- \xe6\x97\xa5\xe6\x9c\xac -+- x \n" + std::string(15, ' ') + "`- y \n");
}

// In a single-byte locale with combining characters, a mark takes no column of its own.
TEST_F(BrowserDump, AThaiMarkTakesNoColumnInTis620)
{
    if (!useBuiltLocale(sb, "th_TH", "TIS-620", "th_TH.TIS-620"))
        GTEST_SKIP() << "no TIS-620 locale can be built";
    // KO KAI with MAI EK above it: two bytes, one column.
    Sandbox::write(homeFile("treedata.qop"), "/\xa1\xe8/x\n/\xa1\xe8/y\n");
    expectDump({"-gd"}, " / --- \xa1\xe8 -+- x \n" + std::string(10, ' ') + "`- y \n");
}

} // namespace
