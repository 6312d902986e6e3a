/*
 * Tests how the result of a disk scan is merged with changes made to the tree file while the walk
 * was under way. The merge() helper plays the whole sequence in one process: it writes the old
 * file, takes a snapshot under the lock, fills an output file with the walk's lines, lets a
 * callback alter the tree file, then locks again, works out the changes and commits. The tests
 * supply the old lines, the walk's lines and the callback, and compare the text that results. The
 * last test uses the snapshot by itself, taken where no tree file exists.
 */
#include "treefile/scanmerge.h"

#include "sys/file.h"
#include "sys/lock.h"
#include "treefile/maintenance.h"
#include "treefile/scanner.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A scan whose walk found `scanned` while another run changed the tree file: the merge takes the
// change in as if it had come after the scan.
class ScanMerge : public testing::Test
{
  protected:
    void SetUp() override
    {
        // What lies below "out" is outside the scanned root, so its lines can reach the result
        // only through a change or the keep list.
        for (const char* d : {"root/a/b", "root/c/d", "root/new", "out/x", "out/y"})
            Sandbox::mkdirs(at(d));
        treefile = at("treedata.qop");
    }

    std::string at(const std::string& rel) const { return box.path(rel); }

    std::string lines(const std::vector<std::string>& rels) const
    {
        std::string s;
        // An empty string becomes an empty line and an absolute path stays as it is; anything else
        // is placed below the sandbox.
        for (const std::string& r : rels)
            s += r.empty() || r[0] == '/' ? r + "\n" : at(r) + "\n";
        return s;
    }

    // The file as it stood, the walk's lines, what another run does during the walk, the lines that
    // must stay: the file that results.
    std::string merge(const std::string& old, const std::string& scanned,
                      const std::function<void()>& meanwhile, const std::vector<std::string>& keepRels = {})
    {
        Sandbox::write(treefile, old);
        TreeFileSnapshot before;
        {
            // The lock ends with this block, so that meanwhile() finds the tree file unlocked, as
            // another run would during a long walk.
            FileLock lock;
            EXPECT_TRUE(lock.acquire(treefile));
            before.take(treefile);
        }
        OutputFile out;
        EXPECT_TRUE(out.open(treefile, "w", false));
        // The output has to be one that replaces the tree file by rename, since the old content
        // must stay in place for meanwhile() to work on.
        EXPECT_TRUE(out.renames());
        out.write(scanned.data(), scanned.size());
        testing::internal::CaptureStdout();
        meanwhile();
        testing::internal::GetCapturedStdout();
        PathList roots, keep;
        roots.add(at("root"));
        for (const std::string& k : keepRels)
            keep.add(at(k));
        // One lock covers both working out the changes and the commit; a run that takes the lock
        // cannot add a change between the two that the merge would miss.
        FileLock lock;
        EXPECT_TRUE(lock.acquire(treefile));
        TreeFileChanges changes;
        EXPECT_TRUE(before.changesIn(treefile, changes));
        EXPECT_TRUE(commitMergedScan(out, treefile, changes, roots, keep));
        // No result of lines() equals "<missing>", which has no line end, so a lost file fails the
        // comparison.
        return Sandbox::read(treefile).value_or("<missing>");
    }

    // The tree file replaced by rename, as every writer of qop replaces it.
    void replace(const std::string& content) const
    {
        // The rename puts a different file under the same path, unlike the case below that writes
        // over the existing one.
        Sandbox::write(treefile + ".new", content);
        ASSERT_EQ(rename((treefile + ".new").c_str(), treefile.c_str()), 0);
    }

    // -a run in dir.
    void addHere(const std::string& rel) const
    {
        char cwd[4096];
        // addCurPathToFile works on the current directory, which belongs to the whole process, so
        // it is put back for the cases that follow.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(at(rel).c_str()), 0);
        addCurPathToFile(treefile, false);
        ASSERT_EQ(chdir(cwd), 0);
    }

    Sandbox box;
    std::string treefile;
};

TEST_F(ScanMerge, ChangesMadeDuringTheWalkAreTakenIn)
{
    // The old file lists a directory outside the roots, which a rescan leaves out.
    const std::string old = lines({"root", "root/a", "root/a/b", "root/c", "out/x"});
    // Against the old file the walk has found root/c/d and root/new, and it has no line for out/x.
    const std::string scanned = lines({"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new"});
    // The order in expected counts: the walk's lines come first, and lines taken in from the
    // change follow them.
    struct Case
    {
        const char* what;
        std::function<void()> meanwhile;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing", [] {}, {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new"}},
        {"a visit (appended in place)",
         [&] { appendToFile(treefile, lines({"out/y"}), false); },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new", "out/y"}},
        {"-a (file replaced)",
         [&] { addHere("out/y"); },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new", "out/y"}},
        {"a visit of a directory the walk found too",
         [&] { appendToFile(treefile, lines({"root/new"}), false); },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new"}},
        {"-r: the line goes, and what the walk found below it",
         [&] {
             // rmdir takes only empty directories, so the deeper one goes first.
             ASSERT_EQ(rmdir(at("root/c/d").c_str()), 0);
             ASSERT_EQ(rmdir(at("root/c").c_str()), 0);
             rmDirFromTreeFile(treefile, at("root/c"));
         },
         {"root", "root/a", "root/a/b", "root/new"}},
        {"-r and a visit",
         [&] {
             // root/a/b stays on the disk here, so it is the removed line alone that drops it from
             // the walk's result.
             appendToFile(treefile, lines({"out/y"}), false);
             rmDirFromTreeFile(treefile, at("root/a/b"));
         },
         {"root", "root/a", "root/c", "root/c/d", "root/new", "out/y"}},
        {"a directory below a root added, then removed from the disk",
         [&] {
             // Both lines count as added, but root/gone is no directory any more by the time of
             // the merge and is left out.
             Sandbox::mkdirs(at("root/late"));
             Sandbox::mkdirs(at("root/gone"));
             appendToFile(treefile, lines({"root/late", "root/gone"}), false);
             ASSERT_EQ(rmdir(at("root/gone").c_str()), 0);
         },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new", "root/late"}},
        {"another scan replaced the file",
         [&] {
             // Compared with the old file, root/a/b is gone while root/c/d and out/y are new. The
             // merge drops the first, already has the second and appends the third; out/x is in
             // both files, so it is no change and stays out.
             replace(lines({"root", "root/a", "root/c", "root/c/d", "out/x", "out/y"}));
         },
         {"root", "root/a", "root/c", "root/c/d", "root/new", "out/y"}},
        // Nothing tells what was removed: every line counts as added.
        {"the file written over in place",
         [&] {
             // out/x was in the old file too but now counts as added, and its three lines give
             // one; root/gone is not on the disk and is dropped.
             Sandbox::write(treefile, lines({"root", "out/y", "root/gone", "out/x", "out/x", "out/x"}));
         },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new", "out/y", "out/x"}},
        {"the file removed",
         [&] { unlink(treefile.c_str()); },
         {"root", "root/a", "root/a/b", "root/c", "root/c/d", "root/new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merge(old, scanned, c.meanwhile), lines(c.expected));
        // The cases share one sandbox, so what a callback made or removed is undone here. rm -f
        // also succeeds where root/late was not made.
        ASSERT_EQ(system(("rm -rf '" + at("root/late") + "'").c_str()), 0);
        Sandbox::mkdirs(at("root/c/d"));
    }
}

TEST_F(ScanMerge, KeptLinesStayWhileTheyAreDirectories)
{
    // Of the three kept paths, out/x is added, out/missing is no directory and is dropped, and
    // root/a, which the walk found as well, is not written twice.
    const std::string old = lines({"root", "out/x"});
    const std::string scanned = lines({"root", "root/a"});
    EXPECT_EQ(merge(old, scanned, [] {}, {"out/x", "out/missing", "root/a"}),
              lines({"root", "root/a", "out/x"}));
}

TEST_F(ScanMerge, AFileThatDidNotExistGivesAllItsLines)
{
    // SetUp makes no tree file, so it does not matter whether this call finds one to remove.
    unlink(treefile.c_str());
    TreeFileSnapshot before;
    before.take(treefile);
    // Four lines give two additions in file order: the repeated out/x counts once and the empty
    // line not at all.
    Sandbox::write(treefile, lines({"out/x", "out/x", "", "root"}));
    TreeFileChanges changes;
    ASSERT_TRUE(before.changesIn(treefile, changes));
    ASSERT_EQ(changes.added.size(), 2u);
    EXPECT_EQ(changes.added[0], at("out/x"));
    EXPECT_EQ(changes.added[1], at("root"));
    EXPECT_TRUE(changes.removed.empty());
}

} // namespace
