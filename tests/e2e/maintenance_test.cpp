// Keeping the tree files in step by hand: adding the current directory, making and removing
// directories, removing whole trees after a question.
#include "e2e.h"

#include "support/unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Maintenance : public E2eTest
{
  protected:
    void SetUp() override { dirs({"@/a/b/c", "@/w/old"}); }

    // "Qop: PATH added to file FILE" for each path.
    std::string added(const std::vector<std::string>& paths, std::string_view file) const
    {
        std::string out;
        for (const std::string& p : paths)
            out += "Qop: " + at(p) + " added to file " + at(file) + "\n";
        return out;
    }
};

TEST_F(Maintenance, TheCurrentDirectoryIsAppendedWithItsParentsOnRequest)
{
    // @/a/b/c and every directory above it, the root excepted.
    std::vector<std::string> chain = {"@/a/b/c", "@/a/b", "@/a"};
    for (fs::path p = sb.top(); p != p.root_path(); p = p.parent_path())
        chain.push_back(p.string());
    struct Case
    {
        std::vector<std::string> args;
        std::string file;
        std::vector<std::string> paths;
    } cases[] = {
        {{"-a"}, "@/home/treedata.qop", {"@/a/b/c"}}, {{"-ax"}, "@/home/treedata.qop", {"@/a/b/c"}},
        {{"-aa"}, "@/home/treedata.qop", chain},      {{"-e"}, "@/home/extra.qop", {"@/a/b/c"}},
        {{"-ee"}, "@/home/extra.qop", chain},         {{"-b"}, "@/home/ban.qop", {"@/a/b/c"}},
        {{"-B"}, "@/home/ban.qop", {"@/a/b/c"}},      {{"-a", "-e"}, "@/home/treedata.qop", {"@/a/b/c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A line already there is appended again.
        for (const char* f : {"@/home/treedata.qop", "@/home/extra.qop", "@/home/ban.qop"})
            writeLines(f, {"@/a/b/c"});
        std::string out = added(c.paths, c.file);
        if (c.args.size() == 2) out += added(c.paths, "@/home/extra.qop");
        expectRun(run(c.args, "", "@/a/b/c"), out);
        std::vector<std::string> lines = {"@/a/b/c"};
        lines.insert(lines.end(), c.paths.begin(), c.paths.end());
        EXPECT_EQ(file(c.file), at(joined(lines)));
        EXPECT_EQ(go(), "\n");
    }
}

TEST_F(Maintenance, TheRootIsAddedOnlyWhenItIsTheCurrentDirectory)
{
    for (const char* option : {"-a", "-aa"}) {
        SCOPED_TRACE(option);
        tree({});
        expectRun(run({option}, "", "/"), at("Qop: / added to file @/home/treedata.qop\n"));
        EXPECT_EQ(treeText(), "/\n");
    }
}

TEST_F(Maintenance, AFileThatCannotBeWrittenIsReported)
{
    tree({});
    dirs({"@/home/extra.qop"});
    expectRun(run({"-e"}, "", "@/a"), "",
              at("Qop: error: Unable to write file @/home/extra.qop: Is a directory\n"), 1);
    EXPECT_EQ(go(), "\n");
}

TEST_F(Maintenance, MakingADirectoryAddsItsAbsolutePath)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out, err;
        std::vector<std::string> treeAdds, extraAdds;
        std::string go = "\n";
    } cases[] = {
        {{"-m", "new"}, "Qop: @/w/new added to file @/home/treedata.qop\n", "", {"@/w/new"}, {}},
        {{"-M", "@/w//deep/./"}, "Qop: @/w/deep added to file @/home/extra.qop\n", "", {}, {"@/w/deep"}},
        {{"-m", "@/w/old"}, "", "Qop: error: Unable to create directory @/w/old: File exists\n", {}, {}},
        {{"-m", "x/y"},
         "",
         "Qop: error: Unable to create directory x/y: No such file or directory\n",
         {},
         {}},
        // Actions come in order: the new directory is there for the search that follows.
        {{"-m", "n1", "-M", "n2", "n1"},
         "Qop: @/w/n1 added to file @/home/treedata.qop\nQop: @/w/n2 added to file @/home/extra.qop\n"
         "-> @/w/n1\n",
         "",
         {"@/w/n1"},
         {"@/w/n2"},
         "cd @/w/n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        tree({"@/w"});
        writeLines("@/home/extra.qop", {"@/w"});
        expectRun(run(c.args, "", "@/w"), at(c.out), at(c.err), c.err.empty() ? 0 : 1);
        std::vector<std::string> treeLines = {"@/w"}, extraLines = {"@/w"};
        treeLines.insert(treeLines.end(), c.treeAdds.begin(), c.treeAdds.end());
        extraLines.insert(extraLines.end(), c.extraAdds.begin(), c.extraAdds.end());
        EXPECT_EQ(treeText(), at(joined(treeLines)));
        EXPECT_EQ(file("@/home/extra.qop"), at(joined(extraLines)));
        for (const std::string& d : c.treeAdds)
            EXPECT_TRUE(fs::is_directory(at(d))) << d;
        EXPECT_EQ(go(), at(c.go));
    }
}

TEST_F(Maintenance, RemovingADirectoryTakesItAndEverythingBelowItOutOfTheTreeFile)
{
    // Read back normalised: without the mark, CRs, empty lines, "." and doubled slashes. Case counts.
    const std::string original = at("\xEF\xBB\xBF@/r/e\r\n@/r/e/b\n@/R/E/b/c\n@/r/eb\n\n@/r//b/./\n");
    const std::string cleaned = at("@/R/E/b/c\n@/r/eb\n@/r/b\n");
    Sandbox::write(at("@/r/file"), "x");
    struct Case
    {
        std::vector<std::string> args;
        std::string cwd, out, err, treeAfter;
    } cases[] = {
        {{"-r", "@/r/e"}, "@", "Qop: Removed directory @/r/e\n", "", cleaned},
        {{"-r", "e/"}, "@/r", "Qop: Removed directory @/r/e\n", "", cleaned},
        {{"-r", "@/r/file"}, "@", "Qop: @/r/file is not a directory.\n", "", original},
        {{"-r", "@/r/missing"},
         "@",
         "Qop: @/r/missing is not a directory.\n",
         "Qop: error: @/r/missing: No such file or directory\n",
         original},
        {{"-r", "@/r/full"},
         "@",
         "",
         "Qop: error: Unable to remove directory @/r/full: Directory not empty\n",
         original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        dirs({"@/r/e", "@/r/full/x"});
        Sandbox::write(at("@/home/treedata.qop"), original);
        const int status = c.treeAfter == original ? 1 : 0; // nothing removed: the run failed
        expectRun(run(c.args, "", c.cwd), at(c.out), at(c.err), status);
        EXPECT_EQ(treeText(), c.treeAfter);
        EXPECT_EQ(fs::exists(at("@/r/e")), c.treeAfter == original);
        EXPECT_TRUE(fs::exists(at("@/r/full/x")));
        EXPECT_EQ(go(), "\n");
    }
}

TEST_F(Maintenance, RemovalTakesOutThePathLiterallyAndCaseExactly)
{
    // Wildcard characters in a name are only characters, and a name differing in case is another name.
    const std::vector<std::string> all = {"@/p/a*",  "@/p/a*/in", "@/p/abc", "@/p/axe/sub",
                                          "@/p/Foo", "@/p/Foo/x", "@/p/foo", "@/p/foo/bar",
                                          "@/p/[x]", "@/p/x",     "@/p/b?",  "@/p/bc"};
    struct Case
    {
        std::string dir;
        std::vector<std::string> gone;
    } cases[] = {
        {"@/p/a*", {"@/p/a*", "@/p/a*/in"}},
        {"@/p/Foo", {"@/p/Foo", "@/p/Foo/x"}},
        {"@/p/[x]", {"@/p/[x]"}},
        {"@/p/b?", {"@/p/b?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        dirs({c.dir});
        tree(all);
        std::vector<std::string> kept;
        for (const std::string& p : all)
            if (std::find(c.gone.begin(), c.gone.end(), p) == c.gone.end()) kept.push_back(p);
        expectRun(run({"-r", c.dir}), at("Qop: Removed directory " + c.dir + "\n"));
        EXPECT_EQ(treeText(), at(joined(kept)));
    }
}

TEST_F(Maintenance, ATreeFileThatCannotBeReadIsNotWritten)
{
    // The directory goes all the same; the missing tree file is then built by the usual scan.
    dirs({"@/r/e"});
    expectRun(run({"-r", "@/r/e"}),
              at("Qop: Removed directory @/r/e\n") + scanning("@/home/treedata.qop", "@/home"),
              at("Qop: error: Unable to read file @/home/treedata.qop: No such file or directory\n"), 1);
    EXPECT_FALSE(fs::exists(at("@/r/e")));
    EXPECT_EQ(treeText(), at("@/home\n"));
}

TEST_F(Maintenance, ALinkedTreeFileKeepsItsLink)
{
    dirs({"@/r/e"});
    writeLines("@/real.qop", {"@/r/e", "@/w"});
    fs::create_symlink(at("@/real.qop"), at("@/home/treedata.qop"));
    expectRun(run({"-r", "@/r/e"}), at("Qop: Removed directory @/r/e\n"));
    EXPECT_TRUE(fs::is_symlink(at("@/home/treedata.qop")));
    EXPECT_EQ(file("@/real.qop"), at("@/w\n"));
}

class RemoveTree : public Maintenance
{
  protected:
    // A tree with hidden files, nested directories and links that lead out of it.
    void makeTree() const
    {
        Sandbox::write(at("@/t/f1"), "1");
        Sandbox::write(at("@/t/.hidden"), "h");
        Sandbox::write(at("@/t/d1/d2/f3"), "3");
        fs::create_symlink(at("@/out/keep.txt"), at("@/t/linkToFile"));
        fs::create_symlink(at("@/out/dir"), at("@/t/d1/linkToDir"));
        fs::create_symlink(at("@/nowhere"), at("@/t/dangling"));
        tree({"@/out", "@/t", "@/t/d1", "@/out/dir", "@/t/d1/d2"});
    }

    void expectOutsideIntact() const
    {
        EXPECT_EQ(file("@/out/keep.txt"), "keep");
        EXPECT_EQ(file("@/out/dir/inner.txt"), "inner");
    }

    void SetUp() override
    {
        Maintenance::SetUp();
        Sandbox::write(at("@/out/keep.txt"), "keep");
        Sandbox::write(at("@/out/dir/inner.txt"), "inner");
    }
};

TEST_F(RemoveTree, TheQuestionDecides)
{
    const std::string ask = "Qop: Recursively remove @/t? Are you sure? y/n :";
    const std::string removed = "Qop: Removed directory @/t\n";
    struct Case
    {
        std::vector<std::string> args;
        std::string answer, out;
        bool gone;
    } cases[] = {
        {{"-rmtree", "@/t"}, "n\n", ask, false},
        {{"-rmtree", "@/t"}, "No way\n", ask, false},
        {{"-rmtree", "@/t"}, "\ny\n", ask + ask + removed, true},
        {{"-rmtree", "@/t"}, "yes\n", ask + removed, true},
        {{"-rmtree", "@/t"}, "Y", ask + removed, true},
        {{"-rmtree", "@/t"}, "what\nn\n", ask + ask, false},
        // The end of the input is a no.
        {{"-rmtree", "@/t"}, "", ask, false},
        {{"-rmtree", "@/t"}, "\n\n", ask + ask + ask, false},
        {{"-rmtree", "@/t"}, "maybe", ask + ask, false},
        {{"-y", "-rmtree", "@/t"}, "", removed, true},
        {{"--assume-yes", "-rmtree", "t"}, "", removed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " answered " + testing::PrintToString(c.answer));
        fs::remove_all(at("@/t"));
        makeTree();
        const std::string before = treeText();
        expectRun(run(c.args, c.answer, "@"), at(c.out), "", c.gone ? 0 : 1); // declined: status 1
        EXPECT_EQ(go(), "\n");
        EXPECT_EQ(Sandbox::exists(at("@/t")), !c.gone);
        if (c.gone) {
            EXPECT_EQ(treeText(), at("@/out\n@/out/dir\n"));
        } else {
            EXPECT_TRUE(fs::exists(at("@/t/d1/d2/f3")) && fs::is_symlink(at("@/t/d1/linkToDir")));
            EXPECT_EQ(treeText(), before);
        }
        expectOutsideIntact();
    }
}

TEST_F(RemoveTree, ALinkNamedOnTheCommandLineLeadsToTheDirectoryItPointsTo)
{
    // The path is read back from the system before anything is removed.
    makeTree();
    expectRun(run({"-y", "-rmtree", "@/t/d1/linkToDir"}), at("Qop: Removed directory @/out/dir\n"));
    EXPECT_FALSE(fs::exists(at("@/out/dir")));
    EXPECT_TRUE(fs::is_symlink(at("@/t/d1/linkToDir")));
    EXPECT_EQ(treeText(), at("@/out\n@/t\n@/t/d1\n@/t/d1/d2\n"));
}

TEST_F(RemoveTree, ADirectorySwappedAfterTheQuestionIsLeftAlone)
{
    // The swap happens while qop waits for the answer: the directory confirmed is moved away and a
    // link to another directory, or another directory, takes its name.
    const std::string ask = "Qop: Recursively remove @/shared/victim? Are you sure? y/n :";
    const std::string swaps[] = {"ln -s ../important shared/victim", "mv important shared/victim"};
    for (const std::string& swap : swaps) {
        SCOPED_TRACE(swap);
        fs::remove_all(at("@/shared"));
        fs::remove_all(at("@/important"));
        Sandbox::write(at("@/shared/victim/v.txt"), "v");
        Sandbox::write(at("@/important/keep.txt"), "keep");
        tree({"@/shared/victim", "@/important"});
        const std::string before = treeText();
        // The poll gives up after ten seconds so that a qop that never asks cannot hang the test. The
        // last round's output goes first: the poll could read its question before this round's qop has
        // opened qop.out, and swap the directory before qop has even looked at it.
        std::string script = "rm -f qop.out qop.err qop.status; mkfifo answer; (\"$QOP\" -rmtree "
                             "shared/victim <answer >qop.out 2>qop.err;"
                             " echo $? >qop.status) & exec 3>answer; i=0;"
                             " until grep -q 'Are you sure' qop.out 2>/dev/null || [ $i -gt 1000 ]; do"
                             " sleep 0.01; i=$((i+1)); done; mv shared/victim shared/old; " +
                             swap + "; echo y >&3; exec 3>&-; wait; rm answer";
        sb.env["QOP"] = QOP_BINARY;
        RunResult r = sb.runProgram({"/bin/sh", "-c", script}, "", sb.top());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file("@/qop.out"), at(ask));
        EXPECT_EQ(file("@/qop.err"),
                  at("Qop: error: @/shared/victim has changed since the removal was confirmed: nothing was "
                     "removed.\n"));
        EXPECT_EQ(file("@/qop.status"), "1\n"); // nothing removed: the run failed
        EXPECT_EQ(file("@/shared/victim/keep.txt"), "keep");
        EXPECT_EQ(file("@/shared/old/v.txt"), "v");
        EXPECT_EQ(treeText(), before);
    }
}

TEST_F(RemoveTree, ATreeDeeperThanTheDescriptorLimitIsRemoved)
{
    // Built through descriptors: the deepest path is far longer than any path the system takes.
    constexpr int DEPTH = 3000;
    dirs({"@/deep"});
    int fd = open(at("@/deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < DEPTH; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int f = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
        close(f);
        int sub = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
    }
    close(fd);
    tree({"@/deep", "@/deep/d", "@/w/old"});
    sb.env["QOP"] = QOP_BINARY;
    RunResult r =
        sb.runProgram({"/bin/sh", "-c", "ulimit -n 32 && exec \"$QOP\" -y -rmtree deep"}, "", sb.top());
    EXPECT_EQ(r.out, at("Qop: Removed directory @/deep\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Sandbox::exists(at("@/deep")));
    EXPECT_EQ(treeText(), at("@/w/old\n"));
    // Whatever is left when the removal failed goes with rm, which copes with any depth.
    sb.runProgram({"rm", "-rf", at("@/deep")});
}

TEST_F(RemoveTree, TheRootDirectoryIsRefusedBeforeTheQuestion)
{
    // The answer n stands guard: were the refusal missing, the question would be asked and answered no.
    tree({});
    fs::create_symlink("/", at("@/rootLink"));
    std::vector<std::string> spellings = {"/", "//", "@/rootLink"};
    if (fs::is_directory("/tmp")) spellings.push_back("/tmp/../");
    for (const std::string& root : spellings) {
        SCOPED_TRACE(root);
        expectRun(run({"-rmtree", root}, "n\n"), "",
                  "Qop: error: / is the root directory: refusing to remove it recursively.\n", 1);
        EXPECT_EQ(go(), "\n");
    }
}

TEST_F(RemoveTree, AnUnsearchableDirectoryIsLeftAndEverythingElseRemoved)
{
    // Root searches any directory: the run is an ordinary user's.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    sb.unprivileged = true;
    std::vector<std::string> lines = {"@/w/old", "@/t"};
    for (int i = 0; i < 10; ++i) {
        const std::string d = "@/t/d" + std::to_string(i);
        Sandbox::write(at(d + "/f"), "f");
        Sandbox::write(at(d + "/s/g"), "g");
        lines.insert(lines.end(), {d, d + "/s"});
    }
    Sandbox::write(at("@/t/locked/f"), "f");
    Sandbox::write(at("@/t/locked/inner/g"), "g");
    fs::permissions(at("@/t/locked"), fs::perms::owner_read | fs::perms::owner_write);
    lines.insert(lines.end(), {"@/t/locked", "@/t/locked/inner"});
    tree(lines);
    expectRun(run({"-y", "-rmtree", "@/t"}), "",
              at("Qop: error: Unable to change to directory @/t/locked: Permission denied\n"), 1);
    EXPECT_EQ(go(), "\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(at("@/t")))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"locked"});
    // Searchable again, so that a test that is not run by root reads what stayed inside.
    fs::permissions(at("@/t/locked"), fs::perms::owner_all);
    EXPECT_EQ(file("@/t/locked/f"), "f");
    EXPECT_EQ(file("@/t/locked/inner/g"), "g");
    // The tree file drops what went and keeps what is still there.
    EXPECT_EQ(treeText(), at("@/w/old\n@/t\n@/t/locked\n@/t/locked/inner\n"));

    // Nothing can go from a directory that cannot be searched itself: said once.
    fs::permissions(at("@/t"), fs::perms::owner_read | fs::perms::owner_write);
    expectRun(run({"-y", "-rmtree", "@/t"}), "",
              at("Qop: error: Unable to change to directory @/t: Permission denied\n"), 1);
    EXPECT_EQ(treeText(), at("@/w/old\n@/t\n@/t/locked\n@/t/locked/inner\n"));
}

class RemoveTreeMounts : public RemoveTree
{
  protected:
    // Mounts and remembers it for the tear-down; false, with why, when mounting is not permitted.
    bool mountOn(const char* source, const std::string& target, const char* type, unsigned long flags,
                 std::string& why)
    {
        if (mount(source, at(target).c_str(), type, flags, nullptr) != 0) {
            why = "mounting " + at(target) + " is not permitted here: " + std::strerror(errno);
            return false;
        }
        mounted.push_back(at(target));
        return true;
    }

    void TearDown() override
    {
        // Innermost first; detached, so that a test that failed half-way still leaves nothing mounted.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            if (umount2(it->c_str(), MNT_DETACH) != 0)
                ADD_FAILURE() << "unmounting " << *it << ": " << std::strerror(errno);
    }

    std::vector<std::string> mounted;
};

TEST_F(RemoveTreeMounts, AMountPointBelowTheTargetIsLeftWithItsContents)
{
    dirs({"@/t/a/tmp", "@/t/b/bind", "@/t/c/d", "@/src/sub"});
    std::string why;
    if (!mountOn("tmpfs", "@/t/a/tmp", "tmpfs", 0, why)) GTEST_SKIP() << why;
    // A bind mount lies on the target's own device: only the mount table tells it apart.
    if (!mountOn(at("@/src").c_str(), "@/t/b/bind", nullptr, MS_BIND, why)) GTEST_SKIP() << why;
    Sandbox::write(at("@/t/a/tmp/sub/x"), "x");
    Sandbox::write(at("@/src/keep"), "keep");
    Sandbox::write(at("@/src/sub/y"), "y");
    Sandbox::write(at("@/t/c/d/f"), "f");
    tree({"@/t", "@/t/a", "@/t/a/tmp", "@/t/a/tmp/sub", "@/t/b", "@/t/b/bind", "@/t/b/bind/sub", "@/t/c",
          "@/t/c/d", "@/src", "@/src/sub"});
    RunResult r = run({"-y", "-rmtree", "@/t"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // In the order the system lists the directories.
    const std::string tmpLeft = at("Qop: error: @/t/a/tmp is a mount point: left in place.\n");
    const std::string bindLeft = at("Qop: error: @/t/b/bind is a mount point: left in place.\n");
    EXPECT_TRUE(r.err == tmpLeft + bindLeft || r.err == bindLeft + tmpLeft) << r.err;
    EXPECT_EQ(file("@/t/a/tmp/sub/x"), "x");
    EXPECT_EQ(file("@/src/keep"), "keep");
    EXPECT_EQ(file("@/src/sub/y"), "y");
    EXPECT_FALSE(fs::exists(at("@/t/c")));
    EXPECT_EQ(treeText(), at("@/t\n@/t/a\n@/t/a/tmp\n@/t/a/tmp/sub\n@/t/b\n@/t/b/bind\n@/t/b/bind/sub\n"
                             "@/src\n@/src/sub\n"));
}

} // namespace
