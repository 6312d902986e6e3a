// The go script: shell escaping of the directory, where it is written, when it is left alone.
#include "e2e.h"
#include "support/locales.h"

#include <unistd.h>

namespace {

class GoScript : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/src/lib"});
        tree({"@/src/lib"});
    }
};

TEST_F(GoScript, TheDirectoryIsEscapedForTheShell)
{
    struct Case
    {
        std::string name, escaped;
    } cases[] = {
        {"my dir", "my\\ dir"},
        {"x&y(1)", "x\\&y\\(1\\)"},
        {"q\"d'", "q\\\"d\\'"},
        {"d$HOME", "d\\$HOME"},
        {"a{b,c}", "a\\{b,c\\}"},
        {"{7..7}", "\\{7..7\\}"},
        {"s;t*u?v[w]x", "s\\;t\\*u\\?v\\[w\\]x"},
        {"l<g>p|b`", "l\\<g\\>p\\|b\\`"},
        {"keep!#~%:-=+,\xE9", "keep!#~%:-=+,\xE9"},
        // A byte from 0x80 up could take a backslash right after it as the second half of a
        // double-byte character: an empty quote pair keeps them apart.
        {"g\x81;h", "g\x81''\\;h"},
        {"\xE9 \x81\\x\x81", "\xE9''\\ \x81''\\\\x\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox::mkdirs(at("@/e/" + c.name));
        tree({"@/e/" + c.name});
        // A wildcard name, so that the directory's own special characters need no quoting here.
        expectRun(run({"e/*"}), at("-> @/e/" + c.name + "\n"));
        EXPECT_EQ(go(), at("cd @/e/" + c.escaped + "\n"));
    }
}

TEST_F(GoScript, ALongPathIsWrittenWholeHoweverLongItsEscapedForm)
{
    std::string spaces(254, ' '), escaped;
    for (char c : spaces)
        escaped += "\\" + std::string(1, c);
    Sandbox::mkdirs(at("@/L/" + spaces + "/" + spaces + "x"));
    tree({"@/L/" + spaces + "/" + spaces + "x"});
    run({"*x"});
    EXPECT_EQ(go(), at("cd @/L/" + escaped + "/" + escaped + "x\n"));
}

// In BIG5, A2 CC reads as a character that converts back to A4 51, so fish would enter another
// directory: no shell word can carry such a path there.
TEST_F(GoScript, APathTheLocaleWouldChangeGetsTheEmptyScriptAndAnError)
{
    if (!useBuiltLocale(sb, "zh_TW", "BIG5", "zh_TW.BIG5")) GTEST_SKIP() << "no BIG5 locale can be built";
    Sandbox::mkdirs(at("@/e/x\xa2\xcc"));
    tree({"@/e/x\xa2\xcc"});
    Sandbox::write(at("@/home/qop.go"), "old\n");
    RunResult r = run({"x*"});
    EXPECT_EQ(r.out, at("-> @/e/x\xa2\xcc\n"));
    EXPECT_EQ(r.err, at("Qop: error: Cannot write @/e/x\xa2\xcc into the go script safely for a shell in the "
                        "character set BIG5.\n"));
    EXPECT_EQ(go(), "\n");
    // Under -j nothing is printed for the shell either.
    r = run({"-j", "x*"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(go(), "\n");
}

TEST_F(GoScript, ABackslashIsDoubled)
{
    // A backslash is an ordinary byte of a name: the shell must not take it for an escape.
    Sandbox::mkdirs(at("@/e/back\\slash"));
    Sandbox::write(at("@/home/stack.qop"), at("0 0\n@/e/back\\slash\n"));
    expectRun(run({"-"}), at("-> @/e/back\\slash\n"));
    EXPECT_EQ(go(), at("cd @/e/back\\\\slash\n"));
    EXPECT_EQ(file("@/home/stack.qop"), at("0 0\n@/e/back\\slash\n"));
}

TEST_F(GoScript, JustGoPrintsTheEscapedDirectory)
{
    Sandbox::mkdirs(at("@/e/my dir"));
    tree({"@/e/my dir"});
    expectRun(run({"-j", "my dir"}), at("@/e/my\\ dir\n"));
    EXPECT_EQ(go(), at("cd @/e/my\\ dir\n"));
}

TEST_F(GoScript, ADirectoryWithAControlCharacterGetsTheEmptyScript)
{
    // Refused before anything changes, the name shown with its control bytes escaped: a line feed
    // ends the command, a carriage return or an escape sequence hides the rest of the line.
    auto refused = [](const std::string& name) {
        return "Qop: error: Refusing to change to " + name + ": its name holds a control character.\n";
    };
    const std::pair<const char*, const char*> controls[] = {
        {"\n", "\\n"}, {"\t", "\\t"}, {"\r", "\\r"}, {"\x1b", "\\x1b"}, {"\x01", "\\x01"}, {"\x1f", "\\x1f"}};
    for (const auto& [control, shown] : controls) {
        const std::string name = std::string("c") + control + "x";
        const std::string printable = std::string("c") + shown + "x";
        SCOPED_TRACE(testing::PrintToString(name));
        Sandbox::mkdirs(at("@/" + name));
        expectRun(run({"-c", "@/" + name}), "", refused(at("@/" + printable)), 1);
        EXPECT_EQ(go(), "\n");
        expectRun(run({name}, "", "@"), "", refused(printable), 1);
        EXPECT_EQ(go(), "\n");
    }
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));
}

// A plainly named link gets past the look at the name: the name it leads to is refused as well.
TEST_F(GoScript, ALinkToADirectoryWithAControlCharacterIsRefusedByTheNameItLeadsTo)
{
    Sandbox::mkdirs(at("@/c\tx"));
    ASSERT_EQ(symlink(at("@/c\tx").c_str(), at("@/plainlink").c_str()), 0);
    tree({"@/plainlink"});
    const std::string refusal =
        at("Qop: error: Refusing to change to @/c\\tx: its name holds a control character.\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plainlink"}, {"-c", at("@/plainlink")}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(args), "", refusal, 1);
        EXPECT_EQ(go(), "\n");
    }
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));
}

TEST_F(GoScript, MinusGWritesBelowTheGivenPathCreatingItsDirectories)
{
    expectRun(run({"-G", "@/g1//g2/", "lib"}),
              at("-> @/src/lib\nQop: creating directory @/g1\nQop: creating directory @/g1/g2\n"));
    EXPECT_EQ(file("@/g1/g2/qop.go"), at("cd @/src/lib\n"));
    EXPECT_EQ(go(), "<missing>");

    // The empty script goes there too.
    expectRun(run({"-G", "@/g1/g2", "nowhere"}), noMatch("nowhere"), "", 1);
    EXPECT_EQ(file("@/g1/g2/qop.go"), "\n");
    EXPECT_EQ(go(), "<missing>");
}

TEST_F(GoScript, WithoutGoScriptAnExistingScriptIsLeftAlone)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
        int status = 0;
    } cases[] = {
        {{"-GN", "lib"}, at("-> @/src/lib\n")},
        {{"--no-go-script", "lib"}, at("-> @/src/lib\n")},
        {{"-GN", "nowhere"}, noMatch("nowhere"), 1},
        {{"-GN", "-od", "lib"}, at("@/src/lib\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args), c.out, "", c.status);
        EXPECT_EQ(go(), "old\n");
    }
}

TEST_F(GoScript, BashGivesTheInterpreterLineOnAChangeOnly)
{
    sb.env["BASH"] = "/bin/bash";
    expectRun(run({"lib"}), at("-> @/src/lib\n"));
    EXPECT_EQ(go(), at("#!/bin/bash\ncd @/src/lib\n"));
    expectRun(run({"nowhere"}), noMatch("nowhere"), "", 1);
    EXPECT_EQ(go(), "\n");
}

} // namespace
