// What a run tells the calling program: its exit status, what goes to standard output and what to the
// error output, and the refusal of names that a go script cannot carry.
#include "e2e.h"

#include <filesystem>

namespace {

class Status : public E2eTest
{
  protected:
    void SetUp() override
    {
        Sandbox::write(at("@/afile"), "");
        dirs({"@/a/proj", "@/b/proj", "@/src/lib", "@/-dash", "@/t/sub", "@/tab\tname", "@/esc\x1b[31mred"});
        tree({"@/a/proj", "@/b/proj", "@/src/lib", "@/-dash", "@/tab\tname", "@/esc\x1b[31mred"});
    }

    static std::string usage(const std::string& problem)
    {
        return "Qop: error: " + problem + "\nTry 'qop -h'.\n";
    }
};

TEST_F(Status, EveryEndingHasItsStatus)
{
    const std::string refusal = "Qop: error: Refusing to change to %: its name holds a control character.\n";
    auto refused = [&](const std::string& name) {
        std::string s = refusal;
        return s.replace(s.find('%'), 1, name);
    };
    const std::string asked = "1  @/a/proj\n2  @/b/proj\n\nPerfect match for 2 directories.\n"
                              "Please choose one (<Enter> to abort): ";
    const std::string ask = "Qop: Recursively remove @/t? Are you sure? y/n :";
    struct Case
    {
        std::vector<std::string> args;
        std::string answer;
        std::string out, err, go;
        int status;
    } cases[] = {
        // Success: a directory entered or printed, an action done.
        {{"lib"}, "", "-> @/src/lib\n", "", "cd @/src/lib\n", 0},
        {{"-od", "proj"}, "", "@/a/proj\n@/b/proj\n", "", "old\n", 0},
        {{"-V", "-x"}, "", "", usage("Option '-x' needs a value"), "old\n", 2},
        // "--" ends the options: what follows is a name, even when it looks like an option.
        {{"--", "-dash"}, "", "-> @/-dash\n", "", "cd @/-dash\n", 0},
        {{"-q", "--", "-h"}, "", noMatch("-h"), "", "\n", 1},
        // No match, nothing chosen, a "no" to the question, a failed file operation.
        {{"nowhere"}, "", noMatch("nowhere"), "", "\n", 1},
        {{"-o", "proj"}, "\n", asked, "", "\n", 1},
        {{"-rmtree", "@/t"}, "n\n", ask, "", "\n", 1},
        {{"-rmtree", "@/t", "-ls"}, "n\n", ask + "Qop: aliasfile: @/home/alias.qop\n", "", "\n", 1},
        {{"-m", "@/no/such/dir"},
         "",
         "",
         "Qop: error: Unable to create directory @/no/such/dir: No such file or directory\n",
         "\n",
         1},
        {{"-A", "@/missing"},
         "",
         "Qop: @/missing is not a directory.\n",
         "Qop: error: @/missing: No such file or directory\n",
         "\n",
         1},
        {{"-G", "@/afile", "-ls"},
         "",
         "Qop: aliasfile: @/home/alias.qop\n",
         "Qop: error: Unable to create directory @/afile: File exists\n"
         "Qop: error: Unable to write file @/afile/qop.go: Not a directory\n",
         "old\n",
         1},
        // Usage errors: nothing acts, nothing is written.
        {{"--bogus"}, "", "", usage("Unknown option '--bogus'"), "old\n", 2},
        {{"-~", "lib"}, "", "", usage("Unknown option '-~'"), "old\n", 2},
        {{"-a", "--HELP"}, "", "", usage("Unknown option '--HELP'"), "old\n", 2},
        {{"lib", "-l"}, "", "", usage("Option '-l' needs a value"), "old\n", 2},
        {{"-z", "abc", "lib"}, "", "", usage("Option '-z' needs a number, not 'abc'"), "old\n", 2},
        {{"-z", "", "lib"}, "", "", usage("Option '-z' needs a number, not ''"), "old\n", 2},
        {{"-s", "-f", "-q", "lib"}, "", "", usage("Option '-f' needs a value"), "old\n", 2},
        // A name the go script cannot carry is refused; -od prints it as it is.
        {{"tab"}, "", "", refused("@/tab\\tname"), "\n", 1},
        {{"esc"}, "", "", refused("@/esc\\x1b[31mred"), "\n", 1},
        {{"-od", "esc"}, "", "@/esc\x1b[31mred\n", "", "old\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " answered " + testing::PrintToString(c.answer));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        const std::string before = treeText();
        expectRun(run(c.args, c.answer), at(c.out), at(c.err), c.status);
        EXPECT_EQ(go(), at(c.go));
        EXPECT_EQ(treeText(), before);
        EXPECT_TRUE(Sandbox::exists(at("@/t/sub")));
        // Only a change is recorded on the stack.
        EXPECT_EQ(Sandbox::exists(at("@/home/stack.qop")), c.go.substr(0, 3) == "cd ");
        std::filesystem::remove(at("@/home/stack.qop"));
    }
}

TEST_F(Status, AUsageErrorWritesNothingAtAll)
{
    sb.env["QOPHOME"] = at("@/fresh/qh");
    expectRun(run({"-G", "@/g", "--bogus"}), "", usage("Unknown option '--bogus'"), 2);
    EXPECT_FALSE(Sandbox::exists(at("@/fresh"))) << "not even the data directory is made";
    EXPECT_FALSE(Sandbox::exists(at("@/g")));
}

TEST_F(Status, ForOtherProgramsStandardOutputHoldsOnlyThePaths)
{
    // A first run scans the disk: its message goes to the error output, so that d=$(qop -od x) works.
    std::filesystem::remove(at("@/home/treedata.qop"));
    sb.env["QOPSCAN"] = at("@/src");
    RunResult r = run({"-v", "-od", "lib"});
    EXPECT_EQ(r.out, at("@/src/lib\n"));
    EXPECT_EQ(r.err, at("Qop: HOME=\"@/home\"\nQop: QOPHOME is not defined\n"
                        "Qop: QOPSCAN directory {@/src}\n") +
                         scanning("@/home/treedata.qop", "@/src"));
    EXPECT_EQ(r.status, 0);

    // Without -o or -od the streams are as they always were.
    expectRun(run({"-v", "-q", "lib"}),
              at("Qop: HOME=\"@/home\"\nQop: QOPHOME is not defined\n"
                 "Qop: QOPSCAN directory {@/src}\nQop: Writing file \"@/home/qop.go\"\n"));
}

TEST_F(Status, AWriteErrorOnStandardOutputFailsTheRun)
{
    if (!Sandbox::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    RunResult r = sb.runProgram({"/bin/sh", "-c", std::string(QOP_BINARY) + " -od lib >/dev/full"});
    EXPECT_EQ(r.err, "Qop: error: Unable to write to standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
