// The shell functions in real shells: the shell must end up in the chosen directory, whatever its name.
#include "support/sandbox.h"
#include "support/shells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct OddName
{
    const char* dir;
    // What the user types: a name that begins with '-' would be an option, and a backslash in a name
    // is a separator, so those are reached with wildcards.
    const char* typed;
};

const OddName ODD_NAMES[] = {
    {"with space", "with space"},
    {"quote\"d", "quote\"d"},
    {"single'quote", "single'quote"},
    {"dollar$HOME", "dollar$HOME"},
    {"brace{a,b}", "brace{a,b}"},
    {"{7..7}", "{7..7}"},
    {"-lead", "?lead"},
    {"amp&semi;", "amp&semi;"},
    {"paren(1)", "paren(1)"},
    {"star*", "star[*]"},
    {"back\\slash", "back?slash"},
    {"tick`x", "tick`x"},
    {"caf\xc3\xa9", "caf\xc3\xa9"},
    {"tilde~", "tilde~"},
    {"hash#", "hash#"},
};

struct ShellCase
{
    const char* shell;
    const char* functionFile;
    // Runs the function with one argument ($1 in the script) and prints the directory afterwards.
    const char* script;
};

const ShellCase SHELLS[] = {
    {"bash", "qop.bash", "source \"$QOP_FN\" && qop \"$QOP_ARG\" >/dev/null; pwd"},
    {"zsh", "qop.zsh", "source \"$QOP_FN\" && qop \"$QOP_ARG\" >/dev/null; pwd"},
    {"fish", "qop.fish", "source $QOP_FN; and qop $QOP_ARG >/dev/null; pwd"},
};

void PrintTo(const ShellCase& c, std::ostream* os)
{
    *os << c.shell;
}

// CI installs every shell these tests need; there a missing one fails the test.
bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false";
}

class ShellFunctions : public ::testing::TestWithParam<ShellCase>
{
};

TEST_P(ShellFunctions, FollowQopIntoOddlyNamedDirectories)
{
    const ShellCase& sc = GetParam();
    if (!haveShell(sc.shell)) {
        if (inCi()) FAIL() << sc.shell << " is not installed";
        GTEST_SKIP() << sc.shell << " is not installed";
    }
    Sandbox box;
    std::string tree;
    for (const OddName& odd : ODD_NAMES) {
        std::string dir = box.path(std::string("dirs/") + odd.dir);
        Sandbox::mkdirs(dir);
        tree += dir + "\n";
    }
    Sandbox::write(box.home() + "/treedata.qop", tree);
    box.env["PATH"] = binDir() + ":" + box.env["PATH"];
    box.env["QOP_FN"] = std::string(QOP_SOURCE_DIR) + "/shell/" + sc.functionFile;
    box.env["XDG_RUNTIME_DIR"] = box.path("run");
    Sandbox::mkdirs(box.path("run"));
    box.env["LC_ALL"] = "C.UTF-8";
    for (const OddName& odd : ODD_NAMES) {
        box.env["QOP_ARG"] = odd.typed;
        std::vector<std::string> argv{std::string("/usr/bin/env"), sc.shell};
        if (std::string(sc.shell) == "zsh") argv.push_back("-f");
        argv.push_back("-c");
        argv.push_back(sc.script);
        RunResult r = box.runProgram(argv);
        EXPECT_EQ(r.out, box.path(std::string("dirs/") + odd.dir) + "\n")
            << sc.shell << " with " << odd.dir << "\nstderr: " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellFunctions, ::testing::ValuesIn(SHELLS),
                         [](const ::testing::TestParamInfo<ShellCase>& shell) { return shell.param.shell; });

TEST(ShellFunctions, ARunThatWritesNoScriptMovesNothing)
{
    if (!haveShell("bash")) {
        if (inCi()) FAIL() << "bash is not installed";
        GTEST_SKIP() << "bash is not installed";
    }
    Sandbox box;
    Sandbox::write(box.home() + "/treedata.qop", box.path("somewhere") + "\n");
    Sandbox::mkdirs(box.path("somewhere"));
    box.env["PATH"] = binDir() + ":" + box.env["PATH"];
    box.env["QOP_FN"] = std::string(QOP_SOURCE_DIR) + "/shell/qop.bash";
    box.env["XDG_RUNTIME_DIR"] = box.path("run");
    Sandbox::mkdirs(box.path("run"));
    // First a run that moves, then -GN: the old script must not be sourced again.
    RunResult r =
        box.runProgram({"/usr/bin/env", "bash", "-c",
                        "source \"$QOP_FN\"; cd /; qop somewhere >/dev/null; cd /; qop -GN somewhere "
                        ">/dev/null; pwd"});
    EXPECT_EQ(r.out, "/\n") << r.err;
}

} // namespace

TEST(ShellFunctions, ReturnQopsStatus)
{
    // Success, a run that went nowhere, a usage error: "qop x && make" must not run make elsewhere.
    const std::string script = "qop somewhere >/dev/null 2>&1; a=$?; qop nowhere >/dev/null 2>&1; b=$?; "
                               "qop --bogus >/dev/null 2>&1; echo $a $? $b; pwd";
    const std::string fishScript =
        "qop somewhere >/dev/null 2>&1; set a $status; qop nowhere >/dev/null 2>&1; "
        "set b $status; qop --bogus >/dev/null 2>&1; echo $a $status $b; pwd";
    for (const ShellCase& sc : SHELLS) {
        if (!haveShell(sc.shell)) {
            std::cout << "[ skipped ] " << sc.shell << " is not installed\n";
            continue;
        }
        Sandbox box;
        Sandbox::write(box.home() + "/treedata.qop", box.path("somewhere") + "\n");
        Sandbox::mkdirs(box.path("somewhere"));
        box.env["PATH"] = binDir() + ":" + box.env["PATH"];
        box.env["QOP_FN"] = std::string(QOP_SOURCE_DIR) + "/shell/" + sc.functionFile;
        box.env["XDG_RUNTIME_DIR"] = box.path("run");
        Sandbox::mkdirs(box.path("run"));
        const bool fish = std::string(sc.shell) == "fish";
        std::vector<std::string> argv{"/usr/bin/env", sc.shell};
        if (std::string(sc.shell) == "zsh") argv.push_back("-f");
        argv.push_back("-c");
        argv.push_back((fish ? "source $QOP_FN; " : "source \"$QOP_FN\"; ") + (fish ? fishScript : script));
        RunResult r = box.runProgram(argv);
        EXPECT_EQ(r.out, "0 2 1\n" + box.path("somewhere") + "\n") << sc.shell << "\nstderr: " << r.err;
    }
}
