// The option walk: which argument is an option and which an option's value, other users' tree files,
// and the options that shape the stack before it is read.
#include "e2e.h"

#include <algorithm>

namespace {

class Walk : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/p/foo", "@/p/bar", "@/q/foo", "@/r/foo", "@/s/A", "@/s/B", "@/s/C", "@/s/D", "@/s/E"});
        tree({"@/p/foo", "@/p/bar"});
    }

    std::string verboseHeader() const
    {
        return at("Qop: HOME=\"@/home\"\nQop: QOPHOME is not defined\nQop: QOPSCAN is not defined\n");
    }
    std::string writing() const { return at("Qop: Writing file \"@/home/qop.go\"\n"); }

    void stack(const std::string& text) const { Sandbox::write(at("@/home/stack.qop"), at(text)); }
};

TEST_F(Walk, AValueIsTakenOnlyRightBehindItsOption)
{
    Sandbox::write(at("@/ex.qop"), at("@/e1/\n\n@//e2\n"));
    auto needsValue = [](const std::string& option) {
        return "Qop: error: Option '" + option + "' needs a value\nTry 'qop -h'.\n";
    };
    auto glued = [](const std::string& typed, const std::string& option, const std::string& value) {
        return "Qop: error: Unknown option '" + typed + "': '" + option + "' takes a value; write '" +
               option + " " + value + "'\nTry 'qop -h'.\n";
    };
    struct Case
    {
        std::vector<std::string> args;
        std::string out, err, go;
        int status = 0;
    } cases[] = {
        // A value option without its value is a usage error: nothing acts, no go script is written.
        {{"-f"}, "", needsValue("-f"), "old\n", 2},
        {{"-l"}, "", needsValue("-l"), "old\n", 2},
        {{"-m"}, "", needsValue("-m"), "old\n", 2},
        {{"+S"}, "", needsValue("+S"), "old\n", 2},
        {{"-r", "-rmtree"}, "", needsValue("-r"), "old\n", 2},
        // An argument that begins with "-" is an option, never a value.
        {{"-x", "-v"}, "", needsValue("-x"), "old\n", 2},
        // Words are no values either: the earlier one names a component on the way.
        {{"p", "bar"}, "-> @/p/bar\n", "", "cd @/p/bar\n"},
        // A value glued to its option is a usage error that says how to write it; nothing acts.
        {{"-lx", "foo"}, "", glued("-lx", "-l", "x"), "old\n", 2},
        {{"-rd", "foo"}, "", glued("-rd", "-r", "d"), "old\n", 2},
        {{"-md", "foo"}, "", glued("-md", "-m", "d"), "old\n", 2},
        {{"-xq", "@/t//x/", "foo"}, "", glued("-xq", "-x", "q"), "old\n", 2},
        {{"-q", "-Sx"}, "", glued("-Sx", "-S", "x"), "old\n", 2},
        {{"-xf", "@/ex.qop", "--verbose", "foo"},
         "Qop: excluding {@/e1}\nQop: excluding {@/e2}\n-> @/p/foo\n" + writing(),
         "",
         "cd @/p/foo\n"},
        // The directory is entered, but the reported failure fails the run.
        {{"-xf", "@/none.qop", "foo"},
         "-> @/p/foo\n",
         "Qop: error: Unable to read file @/none.qop: No such file or directory\n",
         "cd @/p/foo\n",
         1},
        // The third character decides; other letters ignore what follows them.
        {{"-qz", "foo"}, "", "", "cd @/p/foo\n"},
        {{"-vx", "foo"}, verboseHeader() + "-> @/p/foo\n" + writing(), "", "cd @/p/foo\n"},
        {{"-Gx", "foo"}, "", glued("-Gx", "-G", "x"), "old\n", 2},
        {{"-Tx", "foo"}, "-> @/p/foo\n", "", "cd @/p/foo\n"},
        {{"+ix", "foo"}, "-> @/p/foo\n", "", "cd @/p/foo\n"},
        {{"+x", "foo"}, "", "Qop: error: Unknown option '+x'\nTry 'qop -h'.\n", "old\n", 2},
    };
    const std::string before = treeText();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args), at(c.out), at(c.err), c.status);
        EXPECT_EQ(go(), at(c.go));
        EXPECT_EQ(treeText(), before);
        EXPECT_EQ(file("@/home/alias.qop"), "<missing>");
    }
}

TEST_F(Walk, OtherUsersTreeFiles)
{
    sb.env["QOPUSERSHOME"] = at("@/users/");
    writeLines("@/users/ann/treedata.qop", {"@/q/foo"});
    writeLines("@/users/ann/.qop/treedata.qop", {"@/r/foo"}); // the first candidate wins
    writeLines("@/users/bob/.qop/treedata.qop", {"@/r/foo"});
    dirs({"@/users/cy/treedata.qop"}); // not a file
    const std::string cyMissing =
        "Qop: error: Unable to read file @/users/cy/treedata.qop or @/users/cy/.qop/treedata.qop\n";
    struct Case
    {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-u", "ann", "-od", "foo"}, "@/q/foo\n", ""},
        {{"+u", "ann", "-od", "foo"}, "@/p/foo\n@/q/foo\n", ""},
        {{"-u", "bob", "-od", "foo"}, "@/r/foo\n", ""},
        {{"-u", "ann", "-u", "bob", "-od", "foo"}, "@/q/foo\n@/r/foo\n", ""},
        // Nothing readable: reported (so the run fails), and -u has switched the main tree file off
        // all the same.
        {{"-u", "cy", "foo"},
         "Qop: No directory found matching foo\nQop: Searched no tree file.\n",
         cyMissing},
        {{"+u", "cy", "foo"}, "-> @/p/foo\n", cyMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expectRun(run(c.args), at(c.out), at(c.err), c.err.empty() ? 0 : 1);
    }
}

TEST_F(Walk, RootsTreeFileLiesInTheRootDirectory)
{
    if (Sandbox::exists("/root/treedata.qop") || Sandbox::exists("/root/.qop/treedata.qop"))
        GTEST_SKIP() << "this machine has a tree file for root";
    expectRun(run({"-u", "root", "foo"}),
              "Qop: No directory found matching foo\nQop: Searched no tree file.\n",
              "Qop: error: Unable to read file //root/treedata.qop or //root/.qop/treedata.qop\n", 1);
}

TEST_F(Walk, AnOverLongUserTreeFilePathEndsTheRunWithStatusOne)
{
    // A home for the users of 4078 characters: base + "/bob/treedata.qop" just fits in a path (4095
    // bytes), base + "/bob/.qop/treedata.qop" does not.
    std::string base = at("@/u");
    while (4078 - base.size() > 202)
        base += "/" + std::string(200, 'u');
    base += "/" + std::string(4078 - base.size() - 1, 'u');
    ASSERT_EQ(base.size(), 4078u);
    Sandbox::mkdirs(base + "/bob");
    sb.env["QOPUSERSHOME"] = base;
    const std::string tooLong = "Qop: error: Value of environment variable QOPUSERSHOME is too long.\n";
    const std::string before = treeText();

    // The first candidate is missing; the second is too long to try. Options further right are not
    // looked at and no go script is written.
    expectRun(run({"-u", "bob", "-a", "foo"}), "", tooLong, 1);
    EXPECT_EQ(go(), "<missing>");
    // One character more in the name and even the first is too long.
    expectRun(run({"+u", "bobby", "foo"}), "", tooLong, 1);
    EXPECT_EQ(treeText(), before);

    Sandbox::write(base + "/bob/treedata.qop", at("@/q/foo\n"));
    expectRun(run({"-u", "bob", "foo"}), at("-> @/q/foo\n"));
}

TEST_F(Walk, ZAndDShapeTheStackOnlyBeforeItIsRead)
{
    const std::string five = "4 4\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n";
    struct Case
    {
        std::vector<std::string> args;
        std::string out, stackAfter;
    } cases[] = {
        // Three entries read, both positions past them become 0, one step back wraps round to C.
        {{"-z", "3", "-"}, "-> @/s/C\n", "0 2\n@/s/A\n@/s/B\n@/s/C\n"},
        {{"-", "-z", "3"}, "-> @/s/D\n", "4 3\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
        {{"-3"}, "-> @/s/B\n", "4 1\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
        {{"-3x"}, "-> @/s/B\n", "4 1\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
        {{"+2"}, "-> @/s/B\n", "4 1\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
        // -d is accepted and changes nothing, before the stack is read or after.
        {{"-d", "e", "-"}, "-> @/s/D\n", "4 3\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
        {{"-", "-d", "e"}, "-> @/s/D\n", "4 3\n@/s/A\n@/s/B\n@/s/C\n@/s/D\n@/s/E\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        stack(five);
        expectRun(run(c.args), at(c.out));
        EXPECT_EQ(file("@/home/stack.qop"), at(c.stackAfter));
        EXPECT_EQ(go(), "cd " + at(c.out.substr(3)));
    }
}

TEST_F(Walk, EveryArgumentThatBeginsWithAnEqualsSignShowsTheStack)
{
    const std::string three = "2 1\n@/s/A\n@/s/B\n@/s/C\n";
    struct Case
    {
        std::string stack;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {three, {"-od", "="}, "@/s/A\n@/s/B *\n@/s/C\n"},
        {three, {"-od", "=x"}, "@/s/A\n@/s/B *\n@/s/C\n"},
        // A full ring is shown from the entry after the newest, the oldest.
        {"0 1\n@/s/A\n@/s/B\n@/s/C\n", {"-z", "3", "-od", "="}, "@/s/B *\n@/s/C\n@/s/A\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        stack(c.stack);
        expectRun(run(c.args), at(c.out));
        EXPECT_EQ(go(), "\n");
        EXPECT_EQ(file("@/home/stack.qop"), at(c.stack));
    }

    for (const char* shown : {"=", "=x"}) {
        stack(three);
        // The -> line is a message: -o keeps standard output for the list and its question.
        expectRun(run({"-o", shown}, "3\n"),
                  at(" 1 @/s/A\n 2 @/s/B *\n 3 @/s/C\n\nPlease choose one (<Enter> to abort): "),
                  at("-> @/s/C\n"));
        EXPECT_EQ(go(), at("cd @/s/C\n"));
        EXPECT_EQ(file("@/home/stack.qop"), at("2 2\n@/s/A\n@/s/B\n@/s/C\n"));
    }
}

} // namespace

namespace {

TEST_F(Walk, AMalformedPatternIsAUsageErrorThatSaysWhereItIsWrong)
{
    sb.env["LC_ALL"] = "C.UTF-8";
    dirs({"@/p/lib[", "@/p/z-a"});
    const std::string before = treeText();
    auto bad = [](const std::string& pattern, const std::string& what) {
        return "Qop: error: Bad pattern '" + pattern + "': " + what + "\nTry 'qop -h'.\n";
    };
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"lib["},
         bad("lib[", "the '[' at character 4 is never closed by a ']' (write '\\[' for a bracket)")},
        {{"lib\\"},
         bad("lib\\", "the '\\' at character 4 ends it and escapes nothing (write '\\\\' for a backslash)")},
        {{"[z-a]ib"}, bad("[z-a]ib", "the range 'z-a' at character 2 runs backwards")},
        {{"-od", "a[]b"}, bad("a[]b", "the set '[]' at character 2 is empty")},
        {{"Grüß[e"},
         bad("Grüß[e", "the '[' at character 5 is never closed by a ']' (write '\\[' for a bracket)")},
        // Every word, and the exclude patterns of the command line; before anything acts.
        {{"-S", "@/p", "--", "-od", "x[]"}, bad("x[]", "the set '[]' at character 2 is empty")},
        {{"-x", "[9-0]*", "-S", "@/p"}, bad("[9-0]*", "the range '9-0' at character 2 runs backwards")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args), "", c.err, 2);
        EXPECT_EQ(go(), "old\n");
        EXPECT_EQ(treeText(), before);
    }
    // Written as meant, the same names are found.
    writeLines("@/home/treedata.qop", {"@/p/lib[", "@/p/z-a"});
    expectRun(run({"-od", "lib\\["}), at("@/p/lib[\n"));
    expectRun(run({"-od", "[a-z]-a"}), at("@/p/z-a\n"));
}

} // namespace
