// The data files under stress from outside: concurrent runs, held locks, files that are no files,
// closed standard descriptors, scant descriptors, writes that cannot be finished.
#include "e2e.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

class DataFiles : public E2eTest
{
  protected:
    // Runs a shell command line with QOP set to the binary, in cwd.
    RunResult sh(const std::string& script, std::string_view cwd = "", const char* shell = "/bin/sh") const
    {
        Sandbox& box = const_cast<Sandbox&>(sb);
        box.env["QOP"] = QOP_BINARY;
        return sb.runProgram({shell, "-c", at(script)}, "", at(cwd));
    }

    static std::multiset<std::string> lines(const std::string& text)
    {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.insert(l);
        return out;
    }
};

// Holds the lock of a data file as another run would, from this process.
class HeldLock
{
  public:
    explicit HeldLock(const std::string& lockFile)
    {
        fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0 || syscall(SYS_flock, fd_, LOCK_EX) != 0) throw std::runtime_error("lock");
    }
    ~HeldLock() { close(fd_); }

  private:
    int fd_;
};

TEST_F(DataFiles, DataFilesThatAreFifosAreRefusedWithoutHanging)
{
    dirs({"@/d/target"});
    struct Case
    {
        const char* file;
        std::vector<std::string> args;
        const char* report; // in the error output
    } cases[] = {
        {"treedata.qop", {"target"}, "Unable to write file @/home/treedata.qop: Not a regular file."},
        {"treedata.qop", {"-a"}, "Unable to write file @/home/treedata.qop: Not a regular file."},
        {"stack.qop", {"@/d/target"}, "Unable to write file @/home/stack.qop: Not a regular file."},
        {"alias.qop", {"-l", "t"}, "Unable to write file @/home/alias.qop: Not a regular file."},
        {"qop.go", {"@/d/target"}, "Unable to write file @/home/qop.go: Not a regular file."},
        {"extra.qop", {"-e"}, "Unable to write file @/home/extra.qop: Not a regular file."},
    };
    for (const Case& c : cases) {
        tree({"@/d/target"});
        std::string fifo = at(std::string("@/home/") + c.file);
        ::unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> argv{"/usr/bin/timeout", "10", QOP_BINARY};
        for (const std::string& a : c.args)
            argv.push_back(at(a));
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = sb.runProgram(argv, "", at("@/d"));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.file;
        EXPECT_NE(r.status, 124) << c.file << " hung";
        EXPECT_NE(r.err.find(at(c.report)), std::string::npos) << c.file << "\n" << r.err;
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.file;
        ::unlink(fifo.c_str());
    }
}

TEST_F(DataFiles, ClosedStandardDescriptorsNeverReceiveADataFile)
{
    dirs({"@/a/b/c"});
    for (const char* closing : {">&-", "2>&-", "<&- >&- 2>&-"}) {
        tree({"@/old"});
        RunResult r = sh(std::string("exec \"$QOP\" -aa ") + closing, "@/a/b/c");
        EXPECT_EQ(r.status, 0) << closing;
        std::string want = at("@/old\n@/a/b/c\n@/a/b\n@/a\n");
        std::string t = treeText();
        ASSERT_GE(t.size(), want.size()) << closing;
        EXPECT_EQ(t.substr(0, want.size()), want) << closing;
        EXPECT_EQ(t.find("Qop:"), std::string::npos) << closing;
    }
}

TEST_F(DataFiles, ConcurrentRunsLoseNoUpdate)
{
    // Six shells at once: each adds its own directories (-a), removes its own (-r), jumps to its own
    // (recorded on the stack) and makes aliases (-l).
    constexpr std::size_t SHELLS = 6, EACH = 6;
    std::vector<std::string> initial;
    std::string script;
    for (std::size_t s = 0; s < SHELLS; ++s) {
        script += "(";
        for (std::size_t i = 0; i < EACH; ++i) {
            std::string tag = std::to_string(s) + "_" + std::to_string(i);
            dirs({"@/add/" + tag, "@/rm/" + tag, "@/jump/" + tag});
            initial.push_back("@/rm/" + tag);
            script += "cd @/add/" + tag + " && \"$QOP\" -a >/dev/null && \"$QOP\" -l a" + tag +
                      " >/dev/null && \"$QOP\" -r @/rm/" + tag + " >/dev/null && \"$QOP\" -z 100 @/jump/" +
                      tag + " >/dev/null; ";
        }
        script += ") & ";
    }
    script += "wait";
    tree(initial);
    RunResult r = sh(script);
    EXPECT_EQ(r.err, "");

    std::multiset<std::string> t = lines(treeText()), aliases = lines(file("@/home/alias.qop")),
                               stack = lines(file("@/home/stack.qop"));
    std::size_t adds = 0, removed = 0, jumps = 0, named = 0;
    for (std::size_t s = 0; s < SHELLS; ++s) {
        for (std::size_t i = 0; i < EACH; ++i) {
            std::string tag = std::to_string(s) + "_" + std::to_string(i);
            adds += t.count(at("@/add/" + tag));
            removed += t.count(at("@/rm/" + tag)) == 0;
            jumps += stack.count(at("@/jump/" + tag));
            named += aliases.count("a" + tag + " " + at("@/add/" + tag));
        }
    }
    EXPECT_EQ(adds, SHELLS * EACH);
    EXPECT_EQ(removed, SHELLS * EACH);
    EXPECT_EQ(jumps, SHELLS * EACH);
    EXPECT_EQ(named, SHELLS * EACH);
}

TEST_F(DataFiles, AHeldLockDelaysARunBrieflyAndIsReported)
{
    dirs({"@/d/target"});
    tree({"@/d/target"});
    HeldLock treeLock(at("@/home/.treedata.qop.lock"));
    HeldLock stackLock(at("@/home/.stack.qop.lock"));
    auto t0 = std::chrono::steady_clock::now();
    RunResult add = run({"-a"}, "", "@/d");
    RunResult jump = run({"target"}, "", "@/d");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_EQ(add.err, at("Qop: error: Unable to write file @/home/treedata.qop: Locked by another process; "
                          "left unchanged.\n"));
    EXPECT_EQ(treeText(), at("@/d/target\n"));
    // The jump itself goes ahead; only the stack misses it.
    EXPECT_EQ(jump.out, at("-> @/d/target\n"));
    EXPECT_EQ(jump.err, at("Qop: error: Unable to write file @/home/stack.qop: Locked by another process; "
                           "left unchanged.\n"));
    EXPECT_EQ(go(), at("cd @/d/target\n"));
    EXPECT_EQ(file("@/home/stack.qop"), "<missing>");
}

TEST_F(DataFiles, ScansGoOnWithFewDescriptorsOrLeaveTheOldFile)
{
    std::string deep = "@/s";
    for (int i = 0; i < 20; ++i)
        deep += "/d";
    dirs({deep, "@/s/side/x"});
    RunResult full = run({"-S", "@/s"});
    ASSERT_EQ(full.err, "");
    const std::string scanned = treeText();

    // With eight descriptors the scan is whole. Those the test runner leaves open are closed first, so that
    // the eight are qop's own (the sanitizers' checks need a spare one).
    tree({"@/old"});
    RunResult few =
        sh("for fd in /proc/self/fd/*; do n=${fd##*/}; if [ \"$n\" -gt 2 ] && [ \"$n\" -le 9 ]; then "
           "eval \"exec $n>&-\"; fi; done; ulimit -n 8 && exec \"$QOP\" -S @/s");
    EXPECT_EQ(few.err, "");
    EXPECT_EQ(lines(treeText()), lines(scanned));

    // A file that cannot be written to the end leaves the old one as it was.
    tree({"@/old"});
    RunResult limited = sh("trap '' XFSZ && ulimit -f 0 && exec \"$QOP\" -S @/s");
    // The go script, one line, cannot be written either.
    EXPECT_EQ(limited.err, at("Qop: error: Unable to write file @/home/treedata.qop: File too large\n"
                              "Qop: error: Unable to write file @/home/qop.go: File too large\n"));
    EXPECT_EQ(treeText(), at("@/old\n"));
    RunResult ls = sb.runProgram({"/bin/ls", "-A", at("@/home")});
    EXPECT_EQ(ls.out.find(".tmp."), std::string::npos) << ls.out;
}

class Rescans : public DataFiles
{
  protected:
    // A tree of 1,500 directories, @/big/pN/qM, and the tree file of its scan.
    void SetUp() override
    {
        for (int p = 0; p < 50; ++p)
            for (int q = 0; q < 30; ++q)
                Sandbox::mkdirs(at("@/big/p" + std::to_string(p) + "/q" + std::to_string(p * 30 + q)));
        ASSERT_EQ(run({"-S", "@/big"}).err, "");
        scanned = treeText();
    }
    std::string scanned;
};

TEST_F(Rescans, LookupsDuringRescansFindTheirDirectory)
{
    RunResult r = sh("i=0; while [ $i -lt 15 ]; do \"$QOP\" -S @/big >/dev/null; i=$((i+1)); done & "
                     "n=0; while [ $n -lt 40 ]; do \"$QOP\" q77; n=$((n+1)); done; wait");
    EXPECT_EQ(r.err, "");
    std::string arrow = at("-> @/big/p2/q77\n");
    std::string want;
    for (int n = 0; n < 40; ++n)
        want += arrow;
    EXPECT_EQ(r.out, want);
}

TEST_F(Rescans, TwoScansAtOnceLeaveOneWholeFile)
{
    for (int round = 0; round < 3; ++round) {
        tree({"@/old"});
        RunResult r = sh("\"$QOP\" -S @/big >/dev/null & \"$QOP\" -S @/big >/dev/null & wait");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(treeText(), scanned) << round;
    }
}

TEST_F(Rescans, AnInterruptedScanLeavesTheOldFileAndSaysSo)
{
    // The test holds the tree file's lock, so the scan is sure to be under way (its message printed,
    // waiting for the lock) when the signal comes; the lock is let go after it. With -od the message
    // goes unbuffered to the error output, where the test can see it.
    tree({"@/old"});
    // bash keeps SIGINT for a background job with job control on; its own notices are not looked at.
    const std::string script = "set -m; exec 9>@/home/.treedata.qop.lock; flock 9; "
                               "\"$QOP\" -od -S @/big >/dev/null 2>@/err 9>&- & "
                               "i=0; until grep -q 'Please wait' @/err 2>/dev/null || [ $i -ge 3000 ]; "
                               "do i=$((i+1)); sleep 0.01; done; "
                               "kill -INT $!; flock -u 9; wait $!; echo $?; cat @/err";
    RunResult r = sh(script, "", "/bin/bash");
    EXPECT_EQ(r.out, "130\n" + scanning("@/home/treedata.qop", "@/big") +
                         at("Qop: error: Scan of @/big interrupted; @/home/treedata.qop left unchanged.\n"));
    EXPECT_EQ(treeText(), at("@/old\n"));
}

} // namespace
