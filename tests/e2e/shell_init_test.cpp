// The shell side as users set it up: `qop --init SHELL` in real shells, tab completion, the manual page,
// and the directory-change hook that keeps the tree file fresh.
#include "driver/manpage.h"
#include "driver/optiontable.h"
#include "e2e.h"
#include "support/shells.h"
#include "support/tmux.h"

// After the support headers, whose parameters would shadow the browser's global names.
#include "browser/keymap.h"
#include "display/page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ShellInit : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/d/with space", "@/d/dol$lar", "@/d/Milan", "@/d/mildew", "@/d/x/Milan",
              "@/d/R\xc3\xa9sum\xc3\xa9", "@/d/star*", "@/d/sun[1]", "@/run"});
        tree({"@/d", "@/d/with space", "@/d/dol$lar", "@/d/Milan", "@/d/mildew", "@/d/x/Milan",
              "@/d/R\xc3\xa9sum\xc3\xa9", "@/d/star*", "@/d/sun[1]"});
        // What a candidate would expand to, were it taken as a pattern in the shell's directory.
        Sandbox::write(at("@/home/starfish"), "");
        Sandbox::write(at("@/home/sun1"), "");
        sb.env["PATH"] = binDir() + ":" + sb.env["PATH"];
        sb.env["XDG_RUNTIME_DIR"] = at("@/run");
        sb.env["LC_ALL"] = "C.UTF-8";
    }

    // Runs script in shell after the setup line (and after first, the user's own settings that come
    // before it); fish gets its own syntax.
    RunResult inShell(const std::string& shell, const std::string& script,
                      const std::string& first = "") const
    {
        std::vector<std::string> argv{shellPath(shell)};
        if (shell == "zsh") argv.push_back("-f");
        if (shell == "bash") argv.push_back("--norc");
        std::string init =
            shell == "fish" ? "qop --init fish | source; " : "eval \"$(qop --init " + shell + ")\"; ";
        argv.insert(argv.end(), {"-c", first + init + script});
        return sb.runProgram(argv);
    }

    // Shell directories left in the runtime directory.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        RunResult r = sb.runProgram({"/bin/sh", "-c", "ls -A \"$XDG_RUNTIME_DIR/qop\" 2>/dev/null"});
        std::string rest = r.out;
        for (std::size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
            names.push_back(rest.substr(0, nl));
        return names;
    }
};

const char* const SHELLS[] = {"bash", "zsh", "fish"};

TEST_F(ShellInit, InitPrintsTheShippedFileAndRefusesOtherShells)
{
    for (const char* shell : SHELLS) {
        RunResult r = run({"--init", shell});
        EXPECT_EQ(r.out, Sandbox::read(std::string(QOP_SOURCE_DIR) + "/shell/qop." + shell).value_or("?"));
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(go(), "<missing>"); // nothing to source: no go script
    expectRun(run({"--init", "tcsh"}), "",
              "Qop: error: Unknown shell 'tcsh' for --init: bash, zsh or fish\nTry 'qop -h'.\n", 2);
    expectRun(run({"--init"}), "", "Qop: error: Option '--init' needs a value\nTry 'qop -h'.\n", 2);
}

// The jumps run with PATH holding qop alone: the function starts no other program. The status is
// qop's own; the shell's private directory is gone once the shell has exited.
TEST_F(ShellInit, TheInitLineJumpsAnywhereWithQopAloneAndLeavesNothingBehind)
{
    const std::string jumps = "qop 'with space' >/dev/null; a=$?; pwd; qop 'dol$lar' >/dev/null; pwd; "
                              "qop nowhere >/dev/null; b=$?; qop --bogus 2>/dev/null; c=$?; "
                              "qop -GN mildew >/dev/null; pwd; echo $a $b $c";
    const std::string fishJumps =
        "qop 'with space' >/dev/null; set a $status; pwd; qop 'dol$lar' >/dev/null; "
        "pwd; qop nowhere >/dev/null; set b $status; qop --bogus 2>/dev/null; "
        "set c $status; qop -GN mildew >/dev/null; pwd; echo $a $b $c";
    const std::string expected = at("@/d/with space\n@/d/dol$lar\n@/d/dol$lar\n0 1 2\n");
    for (const char* shell : SHELLS) {
        if (!haveShell(shell)) continue;
        SCOPED_TRACE(shell);
        const bool fish = std::string(shell) == "fish";
        const std::string script =
            fish ? "set -l keep $PATH; set PATH " + binDir() + "; " + fishJumps + "; set PATH $keep"
                 : "keep=$PATH; PATH=" + binDir() + "; " + jumps + "; PATH=$keep";
        RunResult r = inShell(shell, script);
        EXPECT_EQ(r.out, expected) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// Users who make their shells strict (in the rc file, before the setup line) keep working functions:
// jumps, the status, completion, the directory-change hook and the exit hook, without a word.
TEST_F(ShellInit, TheFunctionsWorkInStrictShells)
{
    struct Mode
    {
        const char* shell;
        const char* options;
        const char* complete; // completes "mil"
        const char* completed;
    };
    const char* const bashComplete =
        "COMP_WORDS=(qop mil); COMP_CWORD=1; __qop_complete; echo \"${COMPREPLY[*]}\"; ";
    const char* const zshComplete =
        "compadd() { print -r -- \"$*\"; }; words=(qop mil); CURRENT=2; PREFIX=mil; _qop; ";
    const Mode modes[] = {
        {"bash", "", bashComplete, "Milan mildew"},
        {"bash", "set -u; ", bashComplete, "Milan mildew"},
        {"bash", "set -e; ", bashComplete, "Milan mildew"},
        {"bash", "set -euo pipefail; ", bashComplete, "Milan mildew"},
        {"zsh", "", zshComplete, "-U -- Milan mildew"},
        {"zsh", "setopt nounset; ", zshComplete, "-U -- Milan mildew"},
        {"zsh", "setopt errexit; ", zshComplete, "-U -- Milan mildew"},
        {"zsh", "setopt nounset errexit pipefail; ", zshComplete, "-U -- Milan mildew"},
        {"fish", "", "complete -C 'qop mil'; ", "mildew\nMilan"},
    };
    const std::string jumps =
        "qop 'with space' >/dev/null; pwd; qop nowhere >/dev/null 2>&1 || echo failed $?; "
        "qop -GN mildew >/dev/null; pwd; __qop_visit; cd ..; __qop_visit; ";
    const std::string fishJumps =
        "qop 'with space' >/dev/null; pwd; qop nowhere >/dev/null 2>&1; or echo failed "
        "$status; qop -GN mildew >/dev/null; pwd; __qop_visit; cd ..; __qop_visit; ";
    for (const Mode& m : modes) {
        if (!haveShell(m.shell)) continue;
        SCOPED_TRACE(std::string(m.shell) + " " + m.options);
        const bool fish = std::string(m.shell) == "fish";
        RunResult r = inShell(m.shell, (fish ? fishJumps : jumps) + m.complete + "echo end", m.options);
        EXPECT_EQ(r.out, at("@/d/with space\nfailed 1\n@/d/with space\n") + m.completed + "\nend\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// Jobs and subshells of one shell each have a go script of their own: a job that jumps while
// another is between its run and its cd still ends up where it asked to go. A stand-in for qop on
// the PATH makes the two overlap: the first job's run has written its script and waits until the
// second job's run has written its own. What the jobs leave behind goes at the next jump that makes
// a directory, and the shell's own directory when it exits.
TEST_F(ShellInit, JobsOfOneShellNeverShareAGoScript)
{
    const std::string wrapper = at("@/bin/qop");
    Sandbox::write(wrapper,
                   "#!/bin/sh\n"
                   "[ \"$QOP_TURN\" = second ] && while [ ! -e \"$QOP_SYNC/first\" ]; do sleep 0.01; done\n"
                   "\"$QOP_REAL\" \"$@\"; s=$?\n"
                   "[ -z \"$QOP_TURN\" ] || : >\"$QOP_SYNC/$QOP_TURN\"\n"
                   "[ \"$QOP_TURN\" = first ] && while [ ! -e \"$QOP_SYNC/second\" ]; do sleep 0.01; done\n"
                   "exit $s\n");
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    sb.env["QOP_REAL"] = binDir() + "/qop";
    sb.env["QOP_SYNC"] = at("@/sync");
    const std::string jobs = "PATH=" + at("@/bin") +
                             ":$PATH; mkdir \"$QOP_SYNC\"; "
                             "(export QOP_TURN=first; qop 'with space' >/dev/null; pwd) & "
                             "(export QOP_TURN=second; qop mildew >/dev/null; pwd) & wait; "
                             "rm -r \"$QOP_SYNC\"; ls -A \"$XDG_RUNTIME_DIR/qop\" | wc -l; "
                             "qop -GN 'with space' >/dev/null; ls -A \"$XDG_RUNTIME_DIR/qop\" | wc -l";
    for (const char* shell : {"bash", "zsh"}) {
        if (!haveShell(shell)) continue;
        SCOPED_TRACE(shell);
        RunResult r = inShell(shell, jobs);
        // The jobs print in either order.
        const std::string first = at("@/d/with space\n@/d/mildew\n"),
                          second = at("@/d/mildew\n@/d/with space\n");
        const std::string out = r.out.substr(0, first.size());
        EXPECT_TRUE(out == first || out == second) << r.out << r.err;
        EXPECT_EQ(r.out.substr(std::min(r.out.size(), first.size())), "2\n1\n") << r.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// bash has one exit trap: the user's own still runs, also when the setup line is evaluated twice.
TEST_F(ShellInit, BashKeepsTheUsersExitTrap)
{
    if (!haveShell("bash")) GTEST_SKIP() << "bash is not installed";
    RunResult r = sb.runProgram({shellPath("bash"), "--norc", "-c",
                                 "trap 'echo \"bye, it'\\''s $PWD\"' EXIT; eval \"$(qop --init bash)\"; "
                                 "eval \"$(qop --init bash)\"; qop mildew >/dev/null"});
    EXPECT_EQ(r.out, at("bye, it's @/d/mildew\n")) << r.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The first jump of a shell makes its directory without a word, and clears away the directories of
// shells that were killed before their exit hook ran; a live shell's directory stays.
TEST_F(ShellInit, AShellsFirstJumpMakesItsDirectoryQuietlyAndSweepsDeadShells)
{
    if (!haveShell("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string dead = at("@/run/qop/shell.999999999"),
                      live = at("@/run/qop/shell.") + std::to_string(getpid());
    RunResult first = inShell("bash", "qop mildew; ls -A \"$XDG_RUNTIME_DIR/qop\" | grep -c .");
    EXPECT_EQ(first.out, at("-> @/d/mildew\n1\n")) << first.err;
    Sandbox::write(dead + "/qop.go", "cd /\n");
    Sandbox::write(live + "/qop.go", "cd /\n");
    RunResult r = inShell("bash", "qop mildew >/dev/null; pwd; stat -c %a \"$__qop_dir/shell.$$\"");
    EXPECT_EQ(r.out, at("@/d/mildew\n700\n")) << r.err;
    EXPECT_FALSE(Sandbox::exists(dead));
    EXPECT_TRUE(Sandbox::exists(live + "/qop.go"));
}

// Each name goes to the line editor whole: never split at a blank, never taken as a pattern that the
// files of the shell's directory (starfish, sun1) would match.
TEST_F(ShellInit, BashCompletesNamesQuotedAndOptions)
{
    if (!haveShell("bash")) GTEST_SKIP() << "bash is not installed";
    RunResult r =
        inShell("bash", "for w in mil wi 'dol' st su --ign; do COMP_WORDS=(qop \"$w\"); COMP_CWORD=1; "
                        "__qop_complete; echo \"${COMPREPLY[*]}\"; done; "
                        "COMP_WORDS=(qop +i mil); COMP_CWORD=2; __qop_complete; echo \"${COMPREPLY[*]}\"");
    EXPECT_EQ(r.out, "Milan mildew\nwith\\ space\ndol\\$lar\nstar\\*\nsun\\[1\\]\n"
                     "--ignore-case --ignore-diacritics\nmildew\n")
        << r.err;
}

TEST_F(ShellInit, FishCompletesNamesAndOptionsWithTheirHelp)
{
    if (!haveShell("fish")) GTEST_SKIP() << "fish is not installed";
    RunResult r =
        inShell("fish", "complete -C 'qop mild'; complete -C 'qop --ignore-c'; complete -C 'qop wit'; "
                        "complete -C 'qop s'; complete -C 'qop -I resu'");
    // fish would drop "Résumé" for "resu": it comes under the typed letters, which -I takes to it.
    EXPECT_EQ(r.out, "mildew\n--ignore-case\tIgnore case (default)\nwith space\nstar*\nsun[1]\n"
                     "resum\xc3\xa9\tR\xc3\xa9sum\xc3\xa9\n")
        << r.err;
}

TEST_F(ShellInit, ZshHandsTheNamesToItsCompletionSystem)
{
    if (!haveShell("zsh")) GTEST_SKIP() << "zsh is not installed";
    // compadd and _describe stand in for the completion system, which only runs under the line editor;
    // the names stay whole even with options that would split or expand them.
    RunResult r = inShell("zsh", "compadd() { print -r -- \"compadd ${(j:|:)@}\"; }; "
                                 "_describe() { print -r -- \"describe ${(P)4}\"; }; "
                                 "words=(qop mil); CURRENT=2; PREFIX=mil; _qop; "
                                 "setopt shwordsplit globsubst; words=(qop s); PREFIX=s; _qop; "
                                 "words=(qop wi); PREFIX=wi; _qop; "
                                 "words=(qop --ignore-c); PREFIX=--ignore-c; _qop");
    EXPECT_EQ(r.out, "compadd -U|--|Milan|mildew\ncompadd -U|--|star*|sun[1]\ncompadd -U|--|with space\n"
                     "describe --ignore-case:Ignore case (default)\n")
        << r.err;
}

// The same through the line editors of zsh (and its completion system), bash and fish, in a terminal:
// a name, one that the shell must quote, one that an earlier word narrows, a near miss.
TEST_F(ShellInit, TabCompletesInTheLineEditor)
{
    struct Editor
    {
        const char* shell;
        std::vector<std::string> flags;
        const char* setup;
        const char* marker; // prints ready-42, which the typed line never shows
    };
    const Editor editors[] = {
        {"zsh",
         {"-f", "-i"},
         "autoload -Uz compinit; compinit -u; eval \"$(qop --init zsh)\"",
         "echo ready-$((6*7))"},
        {"bash", {"--norc", "-i"}, "eval \"$(qop --init bash)\"", "echo ready-$((6*7))"},
        {"fish",
         {"--no-config", "-i"},
         "function fish_prompt; echo -n '$ '; end; qop --init fish | source",
         "echo ready-(math 6 \\* 7)"},
    };
    struct Step
    {
        const char* typed;
        const char* shown;
    };
    const Step steps[] = {
        {"qop mild", "$ qop mildew"},
        {"qop sta", "$ qop star\\*"},
        {"qop x mi", "$ qop x Milan"},
        {"qop ilan", "$ qop Milan"},
    };
    for (const Editor& e : editors) {
        if (!haveShell(e.shell)) continue;
        SCOPED_TRACE(e.shell);
        std::vector<std::string> argv{shellPath(e.shell)};
        argv.insert(argv.end(), e.flags.begin(), e.flags.end());
        TmuxSession t(sb, 100, 10, argv, {{"PS1", "$ "}});
        // zsh's completion system takes seconds to load on a busy machine: the keys wait until the
        // set-up has printed its marker.
        t.type(std::string(e.setup) + "; clear; " + e.marker + "\n");
        ASSERT_TRUE(t.waitFor("ready-42", 120000)) << joinLines(t.lastScreen);
        for (const Step& s : steps) {
            t.type(s.typed);
            t.sendKeys({"Tab"});
            EXPECT_TRUE(t.waitFor(s.shown)) << joinLines(t.screen());
            t.sendKeys({"C-u"});
        }
        t.sendKeys({"C-c"});
    }
}

struct CompleteCase
{
    std::vector<std::string> args; // after --complete
    std::string out;
};

TEST_F(ShellInit, CompletionMatchesAsTheSearchDoes)
{
    Sandbox::write(at("@/home/alias.qop"), at("work @/d\nmilk @/d/x\n"));
    const CompleteCase cases[] = {
        {{"mil"}, "Milan\nmildew\nmilk\n"},         // unique (two Milan), sorted, aliases too
        {{"MIL", "+i", "-X"}, ""},                  // case regarded after +i
        {{"m?l*"}, "Milan\nmildew\nmilk\n"},        // wildcards as in a search
        {{"x/mi"}, "x/Milan\n"},                    // leading components stay
        {{"R\xc3\x89S"}, "R\xc3\xa9sum\xc3\xa9\n"}, // Unicode case folding
        {{"resu", "-I"}, "R\xc3\xa9sum\xc3\xa9\n"}, // diacritics ignored
        {{"resu", "-X"}, ""},                       //   and regarded by default
        {{"zzz"}, ""},
        {{"-ls"}, "-ls\tList the aliases\n"},
        {{"+I"}, "+I\tregard diacritics (default)\n"},
    };
    for (const CompleteCase& c : cases) {
        std::vector<std::string> args{"--complete"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0]);
        expectRun(run(args), c.out);
    }
    // The extra tree file's lines may end in a slash; a name may begin with a letter beyond ASCII.
    writeLines("@/home/extra.qop", {"@/x/mildly/", "@/x/\xc3\x89"
                                                   "cole/"});
    expectRun(run({"--complete", "mil"}), "Milan\nmildew\nmildly\nmilk\n");
    // Without near misses, which would offer it too if the first byte ruled it out.
    expectRun(run({"--complete", "eco", "-I", "-X"}), "\xc3\x89"
                                                      "cole\n");
    sb.env["QOPFILTER"] = "/x/";
    expectRun(run({"--complete", "mil"}), "Milan\nmildly\nmilk\n");
    sb.env.erase("QOPFILTER");
    Sandbox::write(at("@/home/extra.qop"), "");
    // A tree file written on another system: its lines end in CR LF.
    Sandbox::write(at("@/home/treedata.qop"), at("@/d/Milan\r\n@/d/mildew\r\n"));
    expectRun(run({"--complete", "mil"}), "Milan\nmildew\nmilk\n");
    Sandbox::write(at("@/home/ban.qop"), at("@/d/mildew\n"));
    expectRun(run({"--complete", "mild"}), "");
    // The completion stays out of the usage text.
    EXPECT_EQ(run({"-h"}).out.find("complete"), std::string::npos);
}

TEST_F(ShellInit, TheManualPageListsEveryOptionAndRendersCleanly)
{
    const std::string page = binDir() + "/qop.1";
    EXPECT_EQ(Sandbox::read(page).value_or(""), manPage()) << "qop.1 is older than the option table";
    if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is not installed";
    sb.env["LC_ALL"] = "C";
    sb.env["MANWIDTH"] = "100";
    RunResult r = sb.runProgram({"/usr/bin/man", "--warnings", "-l", page});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "ENVIRONMENT", "FILES",
                                "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
        EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    for (const OptionSpec& row : optionTable()) {
        if (!row.name.empty()) {
            EXPECT_NE(r.out.find("\n       " + std::string(row.name)), std::string::npos) << row.name;
        }
        if (!row.alias.empty()) {
            EXPECT_NE(r.out.find(", " + std::string(row.alias)), std::string::npos) << row.alias;
        }
        if (!row.longName.empty()) {
            EXPECT_NE(r.out.find("--" + std::string(row.longName)), std::string::npos) << row.longName;
        }
    }
    // The keys of the views, as their help pages name them, each section in the order of its page.
    auto keys = [](const auto& table, int section) {
        std::vector<std::string> items;
        for (const auto& [k, what] : helpItems(table, section))
            items.push_back(helpLine(k, what).substr(0, 18));
        return items;
    };
    for (const std::vector<std::string>& section :
         {keys(chooserKeys(), 0), keys(filterKeys(), 0), keys(navigationKeys(), HELP_NAVIGATION_2),
          keys(searchKeys(), HELP_SEARCH), keys(navigationKeys(), HELP_ZOOM)}) {
        std::size_t at = r.out.find("\nKEYS\n");
        for (const std::string& item : section) {
            const std::string name = item.substr(0, item.find_last_not_of(' ') + 1);
            at = r.out.find("\n       " + name, at);
            EXPECT_NE(at, std::string::npos) << name;
        }
    }
}

// The directory-change hook as the shells call it.
TEST_F(ShellInit, VisitAddsAnUnlistedDirectoryOnceAndNeverABannedOrExcludedOne)
{
    dirs({"@/new/a b", "@/banned/sub", "@/skip", "@/listed"});
    writeLines("@/home/extra.qop", {"@/listed/"});
    Sandbox::write(at("@/home/ban.qop"), at("@/banned\n"));
    sb.env["QOPEXCLUDE"] = at("@/skip");
    const std::string before = treeText();
    for (const char* dir : {"@/d/Milan", "@/listed", "@/banned/sub", "@/skip", "@/missing"})
        expectRun(run({"--visit", dir}), "");
    EXPECT_EQ(treeText(), before);
    expectRun(run({"--visit", "@/new"}), "");
    expectRun(run({"--visit", "@/new/"}), "");
    expectRun(run({"--visit", "@/new/a b"}), "");
    EXPECT_EQ(treeText(), before + at("@/new\n@/new/a b\n"));
    // Nor is the first line of a tree file that begins with a byte-order mark.
    Sandbox::write(at("@/home/treedata.qop"), "\xEF\xBB\xBF" + at("@/new\n"));
    expectRun(run({"--visit", "@/new"}), "");
    EXPECT_EQ(treeText(), "\xEF\xBB\xBF" + at("@/new\n"));
    // A tree file whose last line has no line end keeps that line whole.
    Sandbox::write(at("@/home/treedata.qop"), at("@/d"));
    expectRun(run({"--visit", "@/new"}), "");
    EXPECT_EQ(treeText(), at("@/d\n@/new\n"));
}

TEST_F(ShellInit, VisitRescansAStaleTreeFileOverTheRootsOfItsLastScan)
{
    dirs({"@/root/a/b", "@/other"});
    expectRun(run({"-S", "@/root"}),
              at("Qop: Please wait. Scanning disk. Building treedata-file @/home/treedata.qop "
                 "from @/root\n"));
    const std::string roots = at("@/home/.treedata.qop.roots");
    EXPECT_EQ(file(roots), at("@/root\n"));
    dirs({"@/root/a/c"});
    // A day old: QOPRESCAN=0 leaves it, 48 hours call it fresh, 1 hour stale.
    struct timespec old[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, roots.c_str(), old, 0), 0);
    for (const char* hours : {"0", "48"}) {
        sb.env["QOPRESCAN"] = hours;
        expectRun(run({"--visit", "@/other"}), "");
        EXPECT_EQ(treeText(), at("@/root\n@/root/a\n@/root/a/b\n@/other\n")) << hours;
    }
    sb.env["QOPRESCAN"] = "1";
    expectRun(run({"--visit", "@/root"}), "");
    EXPECT_EQ(treeText(), at("@/root\n@/root/a\n@/root/a/b\n@/root/a/c\n"));
    // A scan added to the tree file adds its root once.
    for (int i = 0; i < 2; ++i)
        run({"-A", "@/other"});
    EXPECT_EQ(file(roots), at("@/root\n@/other\n"));
}

TEST_F(ShellInit, RescansLeaveOutWhatTheScanTheyRepeatLeftOut)
{
    dirs({"@/root/a/node_modules/x", "@/root/a/keep", "@/root/skip/y", "@/other/build", "@/other/o"});
    const std::string roots = at("@/home/.treedata.qop.roots");
    expectRun(run({"-x", "node_modules", "-x", "@/root/skip", "-S", "@/root"}),
              scanning("@/home/treedata.qop", "@/root"));
    EXPECT_EQ(file(roots), at("@/root\n// exclude\nnode_modules\n@/root/skip\n"));
    const std::string scanned = at("@/root\n@/root/a\n@/root/a/keep\n");
    EXPECT_EQ(treeText(), scanned);
    // An appending scan adds its roots and its excludes; QOPEXCLUDE is one of a scan's excludes.
    sb.env["QOPEXCLUDE"] = "build";
    expectRun(run({"-A", "@/other"}), scanning("@/home/treedata.qop", "@/other"));
    sb.env.erase("QOPEXCLUDE");
    EXPECT_EQ(file(roots), at("@/root\n@/other\n// exclude\nnode_modules\n@/root/skip\nbuild\n"));
    EXPECT_EQ(treeText(), scanned + at("@/other\n@/other/o\n"));

    // The hook adds no directory that the last scans left out.
    for (const char* dir : {"@/root/a/node_modules/x", "@/root/skip/y", "@/other/build"})
        expectRun(run({"--visit", dir}), "");
    EXPECT_EQ(treeText(), scanned + at("@/other\n@/other/o\n"));

    // A stale tree file is rescanned with them.
    dirs({"@/root/a/node_modules/later", "@/root/a/later", "@/other/build/later"});
    struct timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, roots.c_str(), old, 0), 0);
    sb.env["QOPRESCAN"] = "1";
    expectRun(run({"--visit", "@/root"}), "");
    EXPECT_EQ(treeText(), at("@/root\n@/root/a\n@/root/a/keep\n@/root/a/later\n@/other\n@/other/o\n"));
    EXPECT_EQ(file(roots), at("@/root\n@/other\n// exclude\nnode_modules\n@/root/skip\nbuild\n"));

    // A scan that replaces the tree replaces the excludes, and one without any records roots alone,
    // as a roots file from before excludes were recorded holds them.
    expectRun(run({"-S", "@/root"}), scanning("@/home/treedata.qop", "@/root"));
    EXPECT_EQ(file(roots), at("@/root\n"));
}

// Interactive shells in a terminal, so that their hooks run: a directory entered with plain cd is found
// by the next search once the background hook has added it.
TEST_F(ShellInit, ADirectoryEnteredByCdIsFoundByTheNextSearch)
{
    struct Interactive
    {
        const char* shell;
        std::vector<std::string> flags;
        const char* init;
        const char* waitAdded; // until the tree file lists brandnew-SHELL
    };
    const Interactive shells[] = {
        {"bash",
         {"--norc", "-i"},
         "eval \"$(qop --init bash)\"",
         "while ! grep -q brandnew-bash ~/treedata.qop; do sleep 0.05; done"},
        {"zsh",
         {"-f", "-i"},
         "eval \"$(qop --init zsh)\"",
         "while ! grep -q brandnew-zsh ~/treedata.qop; do sleep 0.05; done"},
        {"fish",
         {"--no-config", "-i"},
         "qop --init fish | source",
         "while not grep -q brandnew-fish ~/treedata.qop; sleep 0.05; end"},
    };
    for (const Interactive& sh : shells) {
        if (!haveShell(sh.shell)) continue;
        SCOPED_TRACE(sh.shell);
        // A name of its own: a slow hook of the shell before may still come by.
        const std::string dir = at("@/fresh/brandnew-") + sh.shell;
        Sandbox::mkdirs(dir);
        tree({"@/d"});
        std::vector<std::string> argv{shellPath(sh.shell)};
        argv.insert(argv.end(), sh.flags.begin(), sh.flags.end());
        TmuxSession t(sb, 120, 20, argv, {{"PS1", "$ "}, {"fish_greeting", ""}});
        t.type(std::string(sh.init) + "; cd '" + dir + "'\n");
        t.type(std::string("cd; ") + sh.waitAdded + "; qop -q brandnew-" + sh.shell + "; echo \"at $PWD\"\n");
        EXPECT_TRUE(t.waitFor("at " + dir)) << joinLines(t.screen());
        // Once, however often the shell came by.
        const std::string text = treeText();
        EXPECT_NE(text.find(dir + "\n"), std::string::npos);
        EXPECT_EQ(text.find(dir + "\n"), text.rfind(dir + "\n"));
    }
}

// The same hook in bash starts a rescan when the last scan is older than QOPRESCAN hours.
TEST_F(ShellInit, AStaleTreeFileIsRescannedInTheBackground)
{
    if (!haveShell("bash")) GTEST_SKIP() << "bash is not installed";
    dirs({"@/root/old"});
    run({"-S", "@/root"});
    dirs({"@/root/made-later"});
    const std::string roots = at("@/home/.treedata.qop.roots");
    struct timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, roots.c_str(), old, 0), 0);
    TmuxSession t(sb, 120, 20, {shellPath("bash"), "--norc", "-i"}, {{"PS1", "$ "}, {"QOPRESCAN", "1"}});
    t.type("eval \"$(qop --init bash)\"; cd /\n");
    t.type("while ! grep -q made-later ~/treedata.qop; do sleep 0.05; done; echo rescanned\n");
    EXPECT_TRUE(t.waitFor("rescanned")) << joinLines(t.screen());
    // The whole tree of the recorded root, and the time of that scan recorded.
    EXPECT_EQ(treeText().substr(0, at("@/root\n").size()), at("@/root\n"));
    EXPECT_NE(treeText().find(at("@/root/old\n")), std::string::npos);
    // (written just after the tree file)
    struct stat st
    {
    };
    for (int i = 0; i < 100 && (stat(roots.c_str(), &st) != 0 || st.st_mtime < time(nullptr) - 600); ++i)
        usleep(50000);
    EXPECT_GT(st.st_mtime, time(nullptr) - 600);
}

} // namespace

namespace {

// The directory-change hook runs once a prompt, for where the prompt is: a loop of a hundred cd's at
// one prompt starts one visit, and a prompt in the directory of the one before starts none. A stand-in
// for qop logs the visits.
TEST_F(ShellInit, TheHookVisitsOnceAPromptAndOnlyAfterAChange)
{
    const std::string log = at("@/visits");
    Sandbox::write(at("@/bin/qop"), "#!/bin/sh\n[ \"$1\" = --visit ] && echo \"$2\" >>" + log +
                                        "\nexec \"$QOP_REAL\" \"$@\"\n");
    ASSERT_EQ(chmod(at("@/bin/qop").c_str(), 0755), 0);
    sb.env["QOP_REAL"] = binDir() + "/qop";
    const std::string d = at("@/d/mildew"), e = at("@/d/with space");
    for (const char* shell : SHELLS) {
        if (!haveShell(shell)) continue;
        SCOPED_TRACE(shell);
        const bool fish = std::string(shell) == "fish";
        unlink(log.c_str());
        std::vector<std::string> argv{shellPath(shell),
                                      fish                          ? "--no-config"
                                      : shell == std::string("zsh") ? "-f"
                                                                    : "--norc",
                                      "-i"};
        TmuxSession t(sb, 200, 20, argv, {{"PS1", "$ "}, {"fish_greeting", ""}});
        // Each line waits for its prompt: echo st''epN shows stepN only once it has run.
        const std::vector<std::string> lines = {
            fish ? "set PATH " + at("@/bin") + " $PATH; cd '" + d + "'; qop --init fish | source"
                 : "PATH=" + at("@/bin") + ":$PATH; cd '" + d + "'; eval \"$(qop --init " + shell + ")\"",
            fish ? "for i in (seq 100); cd /; cd '" + e + "'; end"
                 : "for i in $(seq 100); do cd /; cd '" + e + "'; done",
            "true",
            "cd /; cd '" + e + "'",
            "cd '" + d + "'",
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            t.type(lines[i] + "; echo st''ep" + std::to_string(i) + "\n");
            ASSERT_TRUE(t.waitFor("step" + std::to_string(i))) << joinLines(t.screen());
        }
        // The visits run in the background: the last one may still be on its way.
        const std::string want = d + "\n" + e + "\n" + d + "\n";
        for (int i = 0; i < 500 && Sandbox::read(log).value_or("").size() < want.size(); ++i)
            usleep(10000);
        EXPECT_EQ(Sandbox::read(log).value_or(""), want);
    }
}

} // namespace
