// Directory names built to attack the go script, in real shells and in locales whose characters take
// ASCII bytes as their second half: the shell must run nothing and enter the named directory or none.
#include "support/locales.h"
#include "support/sandbox.h"
#include "support/shells.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// qopcanary, a command on the PATH of every run, leaves a file behind when anything runs it; victim is
// a file that a redirection would empty.
const std::vector<std::string> HOSTILE = {
    "a\x81;qopcanary",   "a\x81|qopcanary",    "a\x81&qopcanary",
    "a\x81$(qopcanary)", "a\x81`qopcanary`",   "a\x81\\;qopcanary",
    "a\x81\\",           "a\x81>victim",       "a\x81 b",
    "a\x81'q",           "a\x81\"q",           "a\x81*",
    "a\x81{x,y}",        "\x81\x30;qopcanary", "\x81\x30\x81;qopcanary",
    "\xa4\\;qopcanary",  "tail\x81",
};

struct ShellCase
{
    const char* shell;
    const char* script;
};

const ShellCase SHELLS[] = {
    {"bash", "source \"$QOP_FN\" && qop '*' >/dev/null 2>&1; pwd"},
    {"zsh", "source \"$QOP_FN\" && qop '*' >/dev/null 2>&1; pwd"},
    {"fish", "source $QOP_FN; and qop '*' >/dev/null 2>&1; pwd"},
};

// Each name in a directory of its own, entered through the shell function in every shell; what went
// wrong is collected, one line per failure.
std::vector<std::string> landings(Sandbox& box, const std::vector<std::string>& names,
                                  const std::string& refusedName = "")
{
    Sandbox::write(box.path("bin/qopcanary"), "#!/bin/sh\ntouch \"$QOP_TOP/CANARY\"\n");
    chmod(box.path("bin/qopcanary").c_str(), 0755);
    Sandbox::mkdirs(box.path("run"));
    Sandbox::mkdirs(box.path("start"));
    box.env["PATH"] = binDir() + ":" + box.path("bin") + ":/usr/bin:/bin";
    box.env["XDG_RUNTIME_DIR"] = box.path("run");
    box.env["QOP_TOP"] = box.top();
    std::vector<std::string> failures;
    for (const ShellCase& sc : SHELLS) {
        if (!haveShell(sc.shell)) continue;
        box.env["QOP_FN"] = std::string(QOP_SOURCE_DIR) + "/shell/qop." + sc.shell;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string dir = box.path("c" + std::to_string(i) + "/" + names[i]);
            Sandbox::mkdirs(dir);
            Sandbox::write(box.home() + "/treedata.qop", dir + "\n");
            Sandbox::write(box.path("start/victim"), "kept\n");
            std::vector<std::string> argv{"/usr/bin/env", sc.shell};
            if (std::string(sc.shell) == "zsh") argv.push_back("-f");
            argv.push_back("-c");
            argv.push_back(sc.script);
            RunResult r = box.runProgram(argv, "", box.path("start"));
            std::string expected = (names[i] == refusedName ? box.path("start") : dir) + "\n";
            std::string what = std::string(sc.shell) + " with name " + testing::PrintToString(names[i]);
            if (r.out != expected) failures.push_back(what + ": ended in " + testing::PrintToString(r.out));
            if (Sandbox::exists(box.path("CANARY"))) failures.push_back(what + ": ran a command");
            if (Sandbox::read(box.path("start/victim")) != "kept\n")
                failures.push_back(what + ": emptied a file");
            unlink(box.path("CANARY").c_str());
        }
    }
    return failures;
}

TEST(HostileNames, RunNothingAndLandRightInUtf8)
{
    Sandbox box;
    box.env["LC_ALL"] = "C.UTF-8";
    EXPECT_EQ(landings(box, HOSTILE), std::vector<std::string>{});
}

TEST(HostileNames, RunNothingAndLandRightInGbk)
{
    Sandbox box;
    if (!useBuiltLocale(box, "zh_CN", "GBK", "zh_CN.GBK")) GTEST_SKIP() << "no GBK locale can be built";
    EXPECT_EQ(landings(box, HOSTILE), std::vector<std::string>{});
}

// In BIG5, A2 CC reads as a character that converts back to A4 51: fish would enter that directory.
TEST(HostileNames, ANameTheShellWouldChangeIsRefusedInBig5)
{
    Sandbox box;
    if (!useBuiltLocale(box, "zh_TW", "BIG5", "zh_TW.BIG5")) GTEST_SKIP() << "no BIG5 locale can be built";
    Sandbox::mkdirs(box.path("c0/x\xa4\x51"));
    EXPECT_EQ(landings(box, {"x\xa2\xcc", "a\x81;qopcanary"}, "x\xa2\xcc"), std::vector<std::string>{});
}

// The whole escaped path reaches the shell, however much longer than the path it grows.
TEST(HostileNames, ALongEscapedPathIsWrittenWhole)
{
    Sandbox box;
    box.env["LC_ALL"] = "C.UTF-8";
    std::string spaces(254, ' ');
    Sandbox::mkdirs(box.path("c0/L/" + spaces));
    EXPECT_EQ(landings(box, {"L/" + spaces + "/" + spaces + "x"}), std::vector<std::string>{});
}

} // namespace
