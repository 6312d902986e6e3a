// Aliases: made with -l, found by every search, listed with -ls.
#include "e2e.h"

namespace {

// Runs the program in a sandbox against small alias files and compares its output, error output
// and exit status exactly. SetUp gives each test the same two directories and a tree file that
// names only @/x/twofold. A test then writes the alias file itself or lets -l do so, and reads the
// alias file, tree file or go script back to see what the run changed.
const std::string W255(255, 'w');
// Starts with all of W255, so a name cut after 255 bytes equals W255: the lookup finds /long under
// W255 and nothing under W300.
const std::string W300 = W255 + std::string(45, 'v');

class Alias : public E2eTest
{
  protected:
    void SetUp() override
    {
        // @/work/proj exists on disk but stays out of the tree file, so a search can reach it only
        // through an alias unless a test lists it.
        dirs({"@/work/proj", "@/x/twofold"});
        tree({"@/x/twofold"});
    }

    void aliases(const std::string& text) const { Sandbox::write(at("@/home/alias.qop"), at(text)); }
    std::string aliasText() const { return file("@/home/alias.qop"); }
};

TEST_F(Alias, LookupByTheFirstWordOfALine)
{
    // Blanks before the name are skipped, the path runs to the line's end with its blanks ("/a b
    // "), and a name without a path makes no alias.
    aliases("proj @/work/proj\n"
            "proj @/WORK/proj\n"
            "proj @/elsewhere/proj\n"
            "  doc   /usr/share/doc\n"
            "only\n"
            "only   \n"
            "two @/two/b\n"
            "two @/two/a\n"
            "sp /a b \n" +
            W300 + " /long\n");
    tree({"@/x/twofold", "@/work/proj"});
    struct Case
    {
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        // The tree file already gave @/work/proj; an alias adds it no second time (@/WORK/proj is
        // another directory).
        {{"proj"}, "@/WORK/proj\n@/elsewhere/proj\n@/work/proj\n"},
        {{"/proj"}, "@/WORK/proj\n@/elsewhere/proj\n@/work/proj\n"},
        // Aliases regard case whatever the search does.
        {{"-i", "PROJ"}, "@/work/proj\n"},
        {{"+i", "PROJ"}, ""},
        {{"doc"}, "/usr/share/doc\n"},
        {{"sp"}, "/a b \n"},
        {{"only"}, ""},
        // Perfect matches from the aliases win over the tree file's wild one; with -w all are wild.
        {{"two"}, "@/two/a\n@/two/b\n"},
        {{"-w", "two"}, "@/two/a\n@/two/b\n@/x/twofold\n"},
        {{W255}, "/long\n"},
        {{W300}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Put in front, so that {"-w", "two"} runs as -od -X -w two.
        args.insert(args.begin(), {"-od", "-X"});
        // Nothing found: the run fails.
        expectRun(run(args), at(c.found), "", c.found.empty() ? 1 : 0);
    }
}

TEST_F(Alias, MarksOfTheAliasFile)
{
    const std::string refused = "Qop: error: Alias file in UTF-16 format is not supported.\n";
    struct Case
    {
        std::string content, found, err;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "bom /bom\r\n",
         "/bom\n", ""},
        {"\xFF\xFE"
         "bom /bom\n",
         "", refused},
        {"\xFE\xFF"
         "bom /bom\n",
         "", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        aliases(c.content);
        // An empty err marks a file that is accepted; a refused one fails both the search and the
        // listing.
        const int status = c.err.empty() ? 0 : 1;
        expectRun(run({"-od", "bom"}), c.found, c.err, status);
        // The listing's heading is printed even when the file is then refused.
        expectRun(run({"-ls"}),
                  at("Qop: aliasfile: @/home/alias.qop\n") + (c.err.empty() ? "bom\t/bom\n" : ""), c.err,
                  status);
    }
}

TEST_F(Alias, MakingAnAliasForTheCurrentDirectory)
{
    const std::string made = at("Qop: @/work/proj added to aliasfile @/home/alias.qop\n");
    // Old content shows that the run really resets the go script to a blank line.
    Sandbox::write(at("@/home/qop.go"), "old\n");
    expectRun(run({"-l", "wp"}, "", "@/work/proj"), made);
    EXPECT_EQ(go(), "\n");
    EXPECT_EQ(aliasText(), at("wp @/work/proj\n"));

    // The run ends there: nothing further right is looked at.
    const std::string before = treeText();
    expectRun(run({"-l", "wp", "-a", "-l", "other"}, "", "@/work/proj"), made);
    // Making the same alias again appends a second, equal line; the lookup below still sees one
    // match and jumps.
    EXPECT_EQ(aliasText(), at("wp @/work/proj\nwp @/work/proj\n"));
    EXPECT_EQ(treeText(), before);

    expectRun(run({"wp"}), at("-> @/work/proj\n"));
    EXPECT_EQ(go(), at("cd @/work/proj\n"));
}

TEST_F(Alias, AnAliasFileThatCannotBeOpenedMakesNoAlias)
{
    // A directory in the file's place makes opening for writing fail, even for root.
    dirs({"@/home/alias.qop"});
    Sandbox::write(at("@/home/qop.go"), "old\n");
    expectRun(run({"-l", "wp", "-a"}, "", "@/work"), "",
              at("Qop: error: Unable to write file @/home/alias.qop: Is a directory\n"), 1);
    EXPECT_EQ(go(), "\n");
    EXPECT_EQ(treeText(), at("@/x/twofold\n"));
    // Reading it is quiet, as for a missing file.
    expectRun(run({"-od", "wp"}), "", "", 1);
}

TEST_F(Alias, TheListingIsSortedByLine)
{
    const std::string head = at("Qop: aliasfile: @/home/alias.qop\n");
    expectRun(run({"-ls"}), head);
    EXPECT_EQ(go(), "\n");

    aliases("zeta /z\n"
            "alpha /a\n"
            "only\n"
            "   \xFFx /ff\n"
            "\n"
            "Beta /b\n" +
            W300 + " /long\n");
    // The name after -ls filters nothing. Order is by unsigned byte: B (0x42) before a (0x61),
    // \xFF last.
    expectRun(run({"-ls", "zeta"}),
              head + "Beta\t/b\nalpha\t/a\n" + W255 + "\t/long\nzeta\t/z\n\xFFx\t/ff\n");
    EXPECT_EQ(go(), "\n");
}

} // namespace
