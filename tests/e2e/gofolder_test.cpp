// The go script's folder of the shell functions: used only when no other user can put anything in it,
// and nothing another user planted is ever written through or run. Root plays the victim and
// nobody (support/unprivileged.h) the other user, who may write where others may: a runtime folder
// like /tmp (mode 1777), or one that is plainly open (777).
#include "e2e.h"
#include "support/shells.h"
#include "support/unprivileged.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void makeDir(const std::string& dir, mode_t mode)
{
    ASSERT_EQ(mkdir(dir.c_str(), mode), 0) << dir;
    ASSERT_EQ(chmod(dir.c_str(), mode), 0) << dir;
}

class GoFolder : public E2eTest
{
  protected:
    void SetUp() override
    {
        // The other user must reach the runtime folder, as /tmp or /run/user are reached.
        ASSERT_EQ(chmod(sb.top().c_str(), 0755), 0);
        dirs({"@/d/mildew", "@/run"});
        tree({"@/d/mildew"});
        ASSERT_EQ(chmod(at("@/run").c_str(), 01777), 0);
        Sandbox::write(at("@/victim"), "touch " + at("@/canary") + "\n");
    }
};

// What the other user leaves, or the victim's own folders as a careless hand or an older version left them.
struct Planted
{
    const char* name;
    const char* goDir; // "@" the sandbox
    std::function<void(const std::string& run)> byVictim;
    std::function<void(const std::string& run)> byOther;
    const char* error;
};

std::string shellDirIn(const std::string& run)
{
    return run + "/qop/shell.4242";
}

// The other user's steps run in a child process: a failure is reported, never thrown.
void check(const std::error_code& ec, const std::string& what)
{
    if (ec) ADD_FAILURE() << what << ": " << ec.message();
}

void plantDir(const std::string& dir)
{
    std::error_code ec;
    fs::create_directory(dir, ec);
    check(ec, dir);
    fs::permissions(dir, fs::perms::all, ec);
    check(ec, dir);
}

void plantLink(const std::string& target, const std::string& link)
{
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    check(ec, link);
}

// A go script of the other user's that holds the victim's commands.
void plantScript(const std::string& run)
{
    if (!fs::exists(run + "/qop")) plantDir(run + "/qop");
    plantDir(shellDirIn(run));
    Sandbox::write(shellDirIn(run) + "/qop.go", Sandbox::read(run + "/../victim").value_or(""));
}

const Planted PLANTED[] = {
    {"another user's folders", "@/run/qop/shell.4242", nullptr,
     [](const std::string& run) { plantScript(run); },
     "Qop: error: Unsafe directory @/run/qop for the go script: it belongs to another user.\n"},
    {"another user's shell folder in a folder open to all", "@/run/qop/shell.4242",
     [](const std::string& run) { makeDir(run + "/qop", 0777); },
     [](const std::string& run) { plantScript(run); },
     "Qop: error: Unsafe directory @/run/qop for the go script: other users may write to it.\n"},
    {"a link to the victim's own folder", "@/run/qop/shell.4242",
     [](const std::string& run) { fs::create_directories(run + "/../mine/shell.4242"); },
     [](const std::string& run) { plantLink(run + "/../mine", run + "/qop"); },
     "Qop: error: Unsafe directory @/run/qop for the go script: it is a symbolic link.\n"},
    {"a link to the victim's file as the go script", "@/run/qop/shell.4242",
     [](const std::string& run) {
         makeDir(run + "/qop", 0755);
         makeDir(shellDirIn(run), 0777);
     },
     [](const std::string& run) { plantLink(run + "/../victim", shellDirIn(run) + "/qop.go"); },
     "Qop: error: Unsafe directory @/run/qop/shell.4242 for the go script: other users may write to it.\n"},
    {"a runtime folder of another user", "@/run/theirs/qop/shell.4242", nullptr,
     [](const std::string& run) { plantDir(run + "/theirs"); },
     "Qop: error: Unsafe directory @/run/theirs for the go script: it belongs to another user.\n"},
};

TEST_F(GoFolder, WhatAnotherUserPlantedIsNeverUsed)
{
    if (!runningAsRoot()) GTEST_SKIP() << "a second user needs a run as root";
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    for (const Planted& p : PLANTED) {
        SCOPED_TRACE(p.name);
        fs::remove_all(at("@/run"));
        fs::remove_all(at("@/mine"));
        makeDir(at("@/run"), 01777);
        const std::string runtime = at("@/run");
        if (p.byVictim) p.byVictim(runtime);
        runUnprivileged([&] { p.byOther(runtime); });
        expectRun(run({"-G", p.goDir, "mildew"}), "", at(p.error), 1);
        EXPECT_EQ(file("@/victim"), at("touch @/canary\n"));
        EXPECT_FALSE(Sandbox::exists(at("@/mine/shell.4242/qop.go")));
    }
}

// The same folders as the user left them, or as a careless hand or an older version did.
struct Own
{
    const char* name;
    std::function<void(const std::string& run)> make;
    const char* error; // "@" the sandbox; empty for a jump that works
};

const Own OWN[] = {
    {"none yet", [](const std::string&) {}, ""},
    {"as an older version made them (qop 755, shell 700)",
     [](const std::string& run) {
         makeDir(run + "/qop", 0755);
         makeDir(shellDirIn(run), 0700);
     },
     ""},
    {"the go script a link to a file of the user's",
     [](const std::string& run) {
         makeDir(run + "/qop", 0700);
         makeDir(shellDirIn(run), 0700);
         ASSERT_EQ(symlink("../../../victim", (shellDirIn(run) + "/qop.go").c_str()), 0);
     },
     ""},
    {"a shell folder others may read",
     [](const std::string& run) {
         makeDir(run + "/qop", 0700);
         makeDir(shellDirIn(run), 0755);
     },
     "Qop: error: Unsafe directory @/run/qop/shell.4242 for the go script: other users may enter it.\n"},
    {"a qop folder others may write to", [](const std::string& run) { makeDir(run + "/qop", 0777); },
     "Qop: error: Unsafe directory @/run/qop for the go script: other users may write to it.\n"},
    {"a runtime folder others may write to and rename in",
     [](const std::string& run) { ASSERT_EQ(chmod(run.c_str(), 0777), 0); },
     "Qop: error: Unsafe directory @/run for the go script: other users may write to it.\n"},
    {"the shell folder a link",
     [](const std::string& run) {
         makeDir(run + "/qop", 0700);
         makeDir(run + "/qop/real", 0700);
         ASSERT_EQ(symlink("real", shellDirIn(run).c_str()), 0);
     },
     "Qop: error: Unsafe directory @/run/qop/shell.4242 for the go script: it is a symbolic link.\n"},
};

TEST_F(GoFolder, OnlyFoldersOfTheUserAloneAreUsed)
{
    const std::string shellDir = shellDirIn(at("@/run")), script = shellDir + "/qop.go";
    for (const Own& c : OWN) {
        SCOPED_TRACE(c.name);
        fs::remove_all(at("@/run"));
        makeDir(at("@/run"), 01777);
        c.make(at("@/run"));
        RunResult r = run({"-G", shellDir, "mildew"});
        EXPECT_EQ(file("@/victim"), at("touch @/canary\n"));
        if (*c.error) {
            expectRun(r, "", at(c.error), 1);
            EXPECT_FALSE(fs::is_regular_file(script) && !fs::is_symlink(script));
            continue;
        }
        expectRun(r, at("-> @/d/mildew\n"));
        EXPECT_FALSE(fs::is_symlink(script));
        EXPECT_EQ(Sandbox::read(script).value_or("<missing>"), at("cd @/d/mildew\n"));
        struct stat st
        {
        };
        ASSERT_EQ(stat(shellDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(stat(at("@/run/qop").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 022, 0u);
    }
}

// Through the functions: the other user plants a folder for the very shell that jumps (its process id),
// with a script of their own or a link to a file of the victim's that holds commands. The jump is
// refused, nothing planted runs, the shell stays where it is.
TEST_F(GoFolder, TheFunctionsRunNothingThatAnotherUserPlanted)
{
    if (!runningAsRoot()) GTEST_SKIP() << "a second user needs a run as root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    sb.env["PATH"] = binDir() + ":" + sb.env["PATH"];
    sb.env["XDG_RUNTIME_DIR"] = at("@/run");
    sb.env["VICTIM"] = at("@/victim");
    const std::string plant = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c "
                              "'mkdir -m 777 \"$XDG_RUNTIME_DIR/qop\" \"$XDG_RUNTIME_DIR/qop/shell.$1\" && "
                              "cd \"$XDG_RUNTIME_DIR/qop/"
                              "shell.$1\" && if [ \"$2\" = link ]; then ln -s \"$VICTIM\" qop.go; else cat "
                              "\"$VICTIM\" >qop.go; fi' sh";
    struct Shell
    {
        const char* shell;
        const char* pid;
        const char* status;
    };
    const Shell shells[] = {{"bash", "$$", "$?"}, {"zsh", "$$", "$?"}, {"fish", "$fish_pid", "$status"}};
    for (const Shell& sh : shells) {
        if (!haveShell(sh.shell)) continue;
        for (const char* how : {"script", "link"}) {
            SCOPED_TRACE(std::string(sh.shell) + " " + how);
            fs::remove_all(at("@/run"));
            makeDir(at("@/run"), 01777);
            const bool fish = std::string(sh.shell) == "fish";
            const std::string script = (fish ? "qop --init fish | source; "
                                             : "eval \"$(qop --init " + std::string(sh.shell) + ")\"; ") +
                                       plant + " " + sh.pid + " " + how + "; cd /; qop -h >/dev/null; echo " +
                                       sh.status + "; qop mildew >/dev/null; echo " + sh.status + "; pwd";
            std::vector<std::string> argv{shellPath(sh.shell)};
            if (!fish) argv.push_back("-f");
            argv.insert(argv.end(), {"-c", script});
            if (std::string(sh.shell) == "bash") argv[1] = "--norc";
            RunResult r = sb.runProgram(argv);
            EXPECT_EQ(r.out, "1\n1\n/\n") << r.err;
            const std::string refusal =
                at("Qop: error: Unsafe directory @/run/qop for the go script: it belongs to another user.\n");
            EXPECT_EQ(r.err, refusal + refusal);
            EXPECT_FALSE(Sandbox::exists(at("@/canary")));
            EXPECT_EQ(file("@/victim"), at("touch @/canary\n"));
        }
    }
}

} // namespace
