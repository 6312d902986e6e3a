// Paths as Linux has them: ':' is an ordinary character of a name, and a path may be as long as the
// kernel allows (4095 bytes) in a scan, a tree file, a search, an addition and the go script.
#include "e2e.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t LONGEST_PATH = 4095;

class ColonNames : public E2eTest
{
};

TEST_F(ColonNames, AreFoundEnteredAndDrawn)
{
    dirs({"@/n/a:b", "@/n/c:/y", "@/n/x"});
    tree({"@/n/a:b", "@/n/c:", "@/n/c:/y", "@/n/x"});
    struct Case
    {
        std::string typed, entered;
    } cases[] = {
        {"a:b", "@/n/a:b"}, {"c:", "@/n/c:"},     {"a:", "@/n/a:b"},      {"a:*", "@/n/a:b"},
        {"n/c:", "@/n/c:"}, {"c:/y", "@/n/c:/y"}, {"n/c:/y", "@/n/c:/y"}, {"/n/a:", "@/n/a:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        expectRun(run({c.typed}), at("-> " + c.entered + "\n"));
        EXPECT_EQ(go(), at("cd " + c.entered + "\n"));
    }

    // The tree of the matches, from a tree file of paths that need not exist.
    tree({"/n/a:b", "/n/c:", "/n/c:/y", "/c:", "/c:/y", "/c:/a:b/"});
    struct Dump
    {
        std::string typed, out;
    } dumps[] = {
        {"c:", " / -+- c: \n    `- n --- c: \n"},
        {"a:b", " / -+- c: --- a:b \n    `- n --- a:b \n"},
        {"c:/y", " / -+- c: --- y \n    `- n --- c: --- y \n"},
    };
    for (const Dump& d : dumps) {
        SCOPED_TRACE("-gd " + d.typed);
        expectRun(run({"-gd", d.typed}), d.out);
        EXPECT_EQ(go(), "\n");
    }
}

class LongPath : public E2eTest
{
  protected:
    // A chain of directories below @/long whose last one, "deepest", has a path of length bytes.
    std::string chainOf(std::size_t length) const
    {
        std::string p = at("@/long");
        const std::string last = "/deepest";
        while (length - p.size() - last.size() > 202)
            p += "/" + std::string(200, 'p');
        p += "/" + std::string(length - p.size() - last.size() - 1, 'q') + last;
        return p;
    }

    // path and each directory above it up to top (included), the deepest first.
    static std::vector<std::string> upTo(std::string path, const std::string& top)
    {
        std::vector<std::string> out{path};
        while (path != top) {
            path.resize(std::max<std::size_t>(path.rfind('/'), 1));
            out.push_back(path);
        }
        return out;
    }

    // Makes the directories of names below parent one at a time, by descriptor, so that their paths may
    // grow beyond what the kernel takes as one path.
    static void mkdirsBelow(const std::string& parent, const std::vector<std::string>& names)
    {
        int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        for (const std::string& name : names) {
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << name;
            const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = below;
            ASSERT_GE(fd, 0);
        }
        close(fd);
    }
};

TEST_F(LongPath, AThreeThousandBytePathIsScannedFoundEnteredAndAdded)
{
    const std::string deepest = chainOf(3000);
    ASSERT_EQ(deepest.size(), 3000u);
    Sandbox::mkdirs(deepest);
    std::vector<std::string> chain = upTo(deepest, at("@/long"));
    std::reverse(chain.begin(), chain.end());

    expectRun(run({"-S", "@/long"}), scanning("@/home/treedata.qop", "@/long"));
    EXPECT_EQ(treeText(), joined(chain));
    expectRun(run({"deepest"}), "-> " + deepest + "\n");
    EXPECT_EQ(go(), "cd " + deepest + "\n");

    // Added from within it: the directory, its parents too, into the extra tree file, and by a scan.
    std::vector<std::string> parents = upTo(deepest, "/");
    parents.pop_back();
    auto added = [](const std::vector<std::string>& paths, const std::string& file) {
        std::string out;
        for (const std::string& p : paths)
            out += "Qop: " + p + " added to file " + file + "\n";
        return out;
    };
    struct Case
    {
        std::vector<std::string> args;
        std::string file, out;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-a"}, "@/home/treedata.qop", added({deepest}, at("@/home/treedata.qop")), {deepest}},
        {{"-aa"}, "@/home/treedata.qop", added(parents, at("@/home/treedata.qop")), parents},
        {{"-e"}, "@/home/extra.qop", added({deepest}, at("@/home/extra.qop")), {deepest}},
        {{"-A", "@/long"}, "@/home/treedata.qop", scanning("@/home/treedata.qop", "@/long"), chain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        writeLines(c.file, {"@/old"});
        expectRun(run(c.args, "", deepest), c.out);
        EXPECT_EQ(file(c.file), at("@/old\n") + joined(c.lines));
    }
}

TEST_F(LongPath, APathLongerThanTheKernelAllowsIsReportedOnceAndLeftOut)
{
    // @/deep/ok, and a chain below @/deep that reaches 4095 bytes and then goes one name further.
    dirs({"@/deep/ok"});
    std::string path = at("@/deep");
    std::vector<std::string> kept{path};
    while (LONGEST_PATH - path.size() > 202) {
        path += "/" + std::string(200, 'd');
        kept.push_back(path);
    }
    path += "/" + std::string(LONGEST_PATH - path.size() - 1, 'f');
    kept.push_back(path);
    kept.push_back(at("@/deep/ok"));
    ASSERT_EQ(path.size(), LONGEST_PATH);
    Sandbox::mkdirs(path);
    mkdirsBelow(path, {"x", "below"});
    const std::string over = path + "/x";

    expectRun(run({"-S", "@/deep"}), scanning("@/home/treedata.qop", "@/deep"),
              "Qop: error: Path longer than 4095 bytes left out of the tree file: " + over + "\n", 1);
    EXPECT_EQ(treeText(), joined(kept));
    // The rest of the file is read as ever.
    expectRun(run({"ok"}), at("-> @/deep/ok\n"));
}

class TreeFileLines : public E2eTest
{
  protected:
    std::string skipped(const std::string& file, int line) const
    {
        return "Qop: warning: Line " + std::to_string(line) + " of " + at(file) +
               " does not begin with '/'; it and any others like it are skipped.\n";
    }
};

// Below the current directory a line like "sub/lib" would name a directory; only a relative tree file
// (-n) lists paths below a directory, its own. Elsewhere such lines are reported once a file and a run,
// by the number of the first, and the run goes on: the rest of the file serves as ever.
TEST_F(TreeFileLines, ThatAreNoAbsolutePathAreReportedOnceAndLeftOut)
{
    dirs({"@/n/lib", "@/sub/lib", "@/other/lib", "@/P/sub/lib"});
    tree({"@/n/lib", "sub/lib", "other/lib", "c:/lib"});
    writeLines("@/P/rtdata.qop", {"sub/lib"});
    struct Case
    {
        std::vector<std::string> args;
        std::string out, err;
        int status = 0;
    } cases[] = {
        {{"-od", "lib"}, "@/n/lib\n", skipped("@/home/treedata.qop", 2)},
        // Left out by the search and again by the near misses that follow it: one report.
        {{"-od", "ther/lib"}, "", skipped("@/home/treedata.qop", 2), 1},
        // A search that needed none of them says nothing.
        {{"-od", "n/lib"}, "@/n/lib\n", ""},
        // In a relative tree file the same line is a path below the file's directory.
        {{"-od", "-n", "@/P", "lib"}, "@/P/sub/lib\n", ""},
        {{"-gd"}, dumpedChain(at("@/n/lib")), skipped("@/home/treedata.qop", 2)},
        // Each file is reported by its own first such line.
        {{"-od", "+f", "@/P/rtdata.qop", "lib"},
         "@/n/lib\n",
         skipped("@/home/treedata.qop", 2) + skipped("@/P/rtdata.qop", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult r = run(c.args, "", "@");
        EXPECT_EQ(r.out, at(c.out));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace
