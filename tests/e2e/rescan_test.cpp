// The rescan that the directory-change hook starts on a stale tree file, and the runs that change the
// tree file while it walks.
#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class HookRescan : public E2eTest
{
  protected:
    // The last scan a day old, so that the next visit rescans.
    void ageRoots(const std::vector<std::string>& roots) const
    {
        writeLines("@/home/.treedata.qop.roots", roots);
        const std::string path = at("@/home/.treedata.qop.roots");
        struct timespec old[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }

    static std::vector<std::string> sortedLines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (std::size_t from = 0; from < text.size();) {
            std::size_t lf = text.find('\n', from);
            if (lf == std::string::npos) lf = text.size();
            lines.push_back(text.substr(from, lf - from));
            from = lf + 1;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Starts qop with args in the background, its output thrown away.
    pid_t spawn(std::vector<std::string> args) const
    {
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : sb.env)
            envStrings.push_back(k + "=" + v);
        args.insert(args.begin(), QOP_BINARY);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(sb.home().c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    // The directory the process is in; empty once it is gone.
    static std::string cwdOf(pid_t pid)
    {
        char buf[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
};

// The directory a visit enters stays in the tree file that the visit's rescan writes, wherever it lies;
// other directories outside the roots go with the rescan.
TEST_F(HookRescan, TheVisitThatStartsARescanKeepsItsDirectory)
{
    dirs({"@/root/a", "@/outside", "@/listed", "@/other"});
    sb.env["QOPRESCAN"] = "1";
    struct Case
    {
        const char* visited;
        const char* kept; // the line that follows the scan of the root; empty for none
    };
    const Case cases[] = {
        {"@/outside", "@/outside\n"}, // new to the file
        {"@/listed", "@/listed\n"},   // listed already
        {"@/root/a", ""},             // the walk finds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visited);
        tree({"@/root", "@/listed", "@/other"});
        ageRoots({"@/root"});
        expectRun(run({"--visit", c.visited}), "");
        EXPECT_EQ(treeText(), at("@/root\n@/root/a\n") + at(c.kept));
    }
}

// Visits, -a, -m and -r while a rescan walks: none waits for the rescan or is refused, and the file it
// writes takes each of them in. The rescan is held still while the first of its roots is walked and the
// second is being walked, so that the walk has seen the first root as it was and sees no change to it.
TEST_F(HookRescan, ChangesMadeWhileARescanWalksAreKept)
{
    dirs({"@/first/gone", "@/first/x", "@/outside"});
    sb.env["QOPRESCAN"] = "1";
    std::vector<std::string> bigLines{at("@/big")};
    int made = 0;
    bool caught = false;
    for (int size = 1000; !caught && size <= 64000; size *= 2) {
        // More directories for a slower walk, until one is caught in the middle of it.
        for (; made < size; ++made) {
            const std::string top = at("@/big/p" + std::to_string(made / 100));
            if (made % 100 == 0) {
                Sandbox::mkdirs(top);
                bigLines.push_back(top);
            }
            bigLines.push_back(top + "/q" + std::to_string(made));
            ASSERT_EQ(mkdir(bigLines.back().c_str(), 0777), 0);
        }
        char real[PATH_MAX];
        ASSERT_NE(realpath(at("@/big").c_str(), real), nullptr);
        tree({"@/first", "@/first/gone", "@/first/x"});
        ageRoots({"@/first", "@/big"});
        const pid_t pid = spawn({"--visit", at("@/outside")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A short pause between looks leaves the processor to the rescan, which runs at a lower priority.
        for (std::string cwd = cwdOf(pid); cwd != real && !cwd.empty(); cwd = cwdOf(pid)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the rescan never began to walk";
            usleep(200);
        }
        kill(pid, SIGSTOP);
        caught = cwdOf(pid) == real;
        if (caught) {
            dirs({"@/first/visited", "@/first/added"});
            expectRun(run({"--visit", "@/first/visited"}), "");
            RunResult r = run({"-a"}, "", "@/first/added");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            for (const char* op : {"-m", "-r"}) {
                r = run({op, op == std::string("-m") ? "@/first/made" : "@/first/gone"});
                EXPECT_EQ(r.err, "") << op;
                EXPECT_EQ(r.status, 0) << op;
            }
        }
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(caught) << "the rescan was never caught walking";
    std::vector<std::string> expected = bigLines;
    for (const char* d :
         {"@/first", "@/first/x", "@/first/visited", "@/first/added", "@/first/made", "@/outside"})
        expected.push_back(at(d));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLines(treeText()), expected);
}

} // namespace
