// The change-directory request from the outside: which directory a run settles on, what it prints,
// the go script, the stack file and the tree file it leaves behind.
#include "e2e.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Request : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/a/x", "@/b/x", "@/c/x", "@/src/lib", "@/sub", "@/subway"});
        tree({"@/c/x", "@/a/x", "@/b/x", "@/src/lib"});
    }
};

TEST_F(Request, OneMatchIsEnteredAndRecorded)
{
    std::string before = treeText();
    expectRun(run({"lib"}), at("-> @/src/lib\n"));
    EXPECT_EQ(go(), at("cd @/src/lib\n"));
    EXPECT_EQ(file("@/home/stack.qop"), at("0 0\n@/src/lib\n"));
    EXPECT_EQ(treeText(), before);
}

TEST_F(Request, NoNameGoesHome)
{
    expectRun(run({}), at("-> @/home\n"));
    EXPECT_EQ(go(), at("cd @/home\n"));
}

TEST_F(Request, SeveralMatchesAreNumberedAndAnsweredByNumber)
{
    // Standard output holds the list and the question; the "->" line is a message on the error output.
    const std::string list = at("1  @/a/x\n2  @/b/x\n3  @/c/x\n\n");
    const std::string asked =
        list + "Perfect match for 3 directories.\nPlease choose one (<Enter> to abort): ";
    struct Case
    {
        std::vector<std::string> args;
        std::string answer;
        std::string out, err, go;
        int status;
    } cases[] = {
        {{"-o", "x"}, "2\n", asked, at("-> @/b/x\n"), at("cd @/b/x\n"), 0},
        {{"-o", "x"}, "3\n", asked, at("-> @/c/x\n"), at("cd @/c/x\n"), 0},
        // Nothing chosen: the run fails.
        {{"-o", "x"}, "\n", asked, "", "\n", 1},
        {{"-o", "x"}, "4\n", asked, "", "\n", 1},
        {{"-o", "x"}, "0\n", asked, "", "\n", 1},
        {{"-o", "x"}, "what\n", asked, "", "\n", 1},
        {{"-o", "x"}, "4294967298\n", asked, "", "\n", 1}, // not 2 once cut to 32 bits
        {{"-o", "x"}, "", asked, "", "\n", 1},
        {{"-o", "-w", "x"},
         " 1 please\n",
         list + "Wild match for 3 directories.\nPlease choose one (<Enter> to abort): ",
         at("-> @/a/x\n"),
         at("cd @/a/x\n"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " answered " + testing::PrintToString(c.answer));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args, c.answer), c.out, c.err, c.status);
        EXPECT_EQ(go(), c.go);
    }
}

TEST_F(Request, NoMatchPrintsTwoLinesAndWritesTheEmptyScript)
{
    Sandbox::write(at("@/home/qop.go"), "old\n");
    std::string before = treeText();
    expectRun(run({"nowhere"}), noMatch("nowhere"), "", 1);
    EXPECT_EQ(go(), "\n");
    EXPECT_EQ(treeText(), before);
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));
}

TEST_F(Request, DirectModeEntersTheNamedDirectoryBeforeAnySearch)
{
    // The tree file knows another directory named sub; -c takes the one the name itself reaches.
    tree({"@/a/x", "@/src/sub", "@/src/lib"});
    dirs({"@/src/sub"});
    expectRun(run({"-c", "sub"}, "", "@"), "-> sub\n");
    EXPECT_EQ(go(), at("cd @/sub\n"));
    EXPECT_EQ(file("@/home/stack.qop"), at("0 0\n@/sub\n"));

    expectRun(run({"sub"}, "", "@"), at("-> @/src/sub\n"));
    EXPECT_EQ(go(), at("cd @/src/sub\n"));

    // A name that is no directory: -c searches as usual.
    expectRun(run({"-c", "lib"}, "", "@"), at("-> @/src/lib\n"));
    EXPECT_EQ(go(), at("cd @/src/lib\n"));
}

TEST_F(Request, ANameNoTreeFileHoldsIsEnteredWhenItExistsFromTheCurrentDirectory)
{
    tree({"@/a/x"});
    expectRun(run({"sub"}, "", "@"), "-> sub\n");
    EXPECT_EQ(go(), at("cd @/sub\n"));
    expectRun(run({"src/lib"}, "", "@"), "-> src/lib\n");
    EXPECT_EQ(go(), at("cd @/src/lib\n"));

    // A wild match wins over the directory the name reaches.
    tree({"@/subway"});
    expectRun(run({"sub"}, "", "@"), at("-> @/subway\n"));
    EXPECT_EQ(go(), at("cd @/subway\n"));
}

TEST_F(Request, DumpModePrintsMatchesAndChangesNothing)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-od", "x"}, at("@/a/x\n@/b/x\n@/c/x\n")}, {{"--to-stdout", "x"}, at("@/a/x\n@/b/x\n@/c/x\n")},
        {{"-od", "lib"}, at("@/src/lib\n")},         {{"-od", "nowhere"}, ""},
        {{"-od", "-c", "@/sub"}, at("@/sub\n")},     {{"-od"}, ""},
    };
    // Another program reads what is printed; the shell's go script is none of its business.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args), c.out, "", c.out.empty() ? 1 : 0); // printed nothing: nothing found
        EXPECT_EQ(go(), "old\n");
    }
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));
}

TEST_F(Request, JustGoVisitsTheSortedMatchesInTurn)
{
    struct Case
    {
        std::string cwd, next;
    } cases[] = {
        {"@/a/x", "@/b/x"},
        {"@/b/x", "@/c/x"},
        {"@/c/x", "@/a/x"},  // wraps round
        {"@/home", "@/a/x"}, // not among the matches: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        expectRun(run({"-j", "x"}, "", c.cwd), at(c.next + "\n"));
        EXPECT_EQ(go(), at("cd " + c.next + "\n"));
    }
}

TEST_F(Request, QuietSuppressesTheArrowLine)
{
    expectRun(run({"-q", "lib"}), "");
    EXPECT_EQ(go(), at("cd @/src/lib\n"));
}

TEST_F(Request, AVanishedDirectoryLeavesTheTreeFileWithItsSubdirectories)
{
    // Not normalised on purpose: the rewritten file holds the normalised lines.
    Sandbox::write(at("@/home/treedata.qop"),
                   at("@/gone\n@/gone/sub\n@//keep/\n@/gone2\n\n@/gone/sub/deeper\n"));
    const std::string out = at("Qop: Cannot change to @/gone\n");
    const std::string err =
        at("Qop: error: Unable to change to directory @/gone: No such file or directory\n");

    std::string before = treeText();
    expectRun(run({"-k", "gone"}), out, err, 1);
    EXPECT_EQ(go(), "\n");
    EXPECT_EQ(treeText(), before);

    expectRun(run({"gone"}), out, err, 1);
    EXPECT_EQ(go(), "\n");
    EXPECT_EQ(treeText(), at("@/keep\n@/gone2\n"));
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));
}

TEST_F(Request, ADirectoryThatExistsButCannotBeEnteredStaysInTheTreeFile)
{
    // A link loop cannot be entered by anyone; a closed directory only by root.
    std::filesystem::create_symlink(at("@/loop"), at("@/loop"));
    struct Case
    {
        std::string dir, err;
    } cases[] = {
        {"@/loop", "Too many levels of symbolic links"},
        {"@/closed/inner", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        if (c.err == "Permission denied") {
            if (geteuid() == 0) continue;
            dirs({"@/closed/inner"});
            chmod(at("@/closed").c_str(), 0);
        }
        tree({c.dir, c.dir + "/sub", "@/other"});
        const std::string before = treeText();
        expectRun(run({c.dir.substr(c.dir.rfind('/') + 1)}), at("Qop: Cannot change to " + c.dir + "\n"),
                  at("Qop: error: Unable to change to directory " + c.dir + ": " + c.err + "\n"), 1);
        EXPECT_EQ(treeText(), before);
        EXPECT_EQ(go(), "\n");
    }
    chmod(at("@/closed").c_str(), 0755);
}

TEST_F(Request, AVanishedDirectoryFromTheExtraTreeFileLeavesTheMainOne)
{
    tree({"@/a/x", "@/gone/sub"});
    writeLines("@/home/extra.qop", {"@/gone"});
    expectRun(run({"gone"}), at("Qop: Cannot change to @/gone\n"),
              at("Qop: error: Unable to change to directory @/gone: No such file or directory\n"), 1);
    EXPECT_EQ(treeText(), at("@/a/x\n"));
    EXPECT_EQ(file("@/home/extra.qop"), at("@/gone\n"));
}

} // namespace
