/*
 * Tests the disk scan by running it on trees built in a sandbox and comparing the tree file, the
 * messages and the tree-file path it hands back with what is expected. Most tests go through
 * scan(), which captures both output streams around one call. Expected lines come from
 * hand-written sets, from a sorted list of names or, for the large mixed tree, from a plain
 * recursive reference walk. Tests that lower the descriptor limit or mount file systems do so in a
 * forked child, so that the test process keeps its own state. After each test the fixture checks
 * that the current directory is unchanged.
 */
#include "treefile/scanner.h"

#include "search/treesearch.h"
#include "sys/path.h"

#include "support/filesize.h"
#include "support/patterns.h"
#include "support/sandbox.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A final line end adds no empty line, but an empty line before it is kept: "\na\n" gives "" and
// "a". The relative scan needs this, since its root is an empty line. A last line without a line
// end is taken as well.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct ScanResult
{
    std::string out, err;
    std::string treefile; // the tree-file path as the scan left it
};

// root and treefile are copies because scanDisk may rewrite the strings it is given; the rewritten
// treefile goes back in the result, where the fallback and normalising tests look at it.
ScanResult scan(std::string root, std::string treefile, int relative = 0, int append = 0,
                const std::vector<std::string>& exclude = {})
{
    PathList ex;
    for (const auto& e : exclude)
        ex.add(e);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scanDisk(root, treefile, relative, append, ex);
    // Text still held in the stdio buffer has to be out before the capture is read.
    fflush(stdout);
    ScanResult r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.treefile = treefile;
    return r;
}

std::string scanningMessage(const std::string& treefile, const std::string& root)
{
    return "Qop: Please wait. Scanning disk. Building treedata-file " + treefile + " from " + root + "\n";
}

// "/a/b" gives "/a" and "/a" gives "/". A path without a slash comes back whole, because substr
// takes npos as the full length.
std::string parentOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Depth first, each directory before those below it: every line's parent is the line before it or
// one of that line's ancestors, so a subtree once left is never returned to.
void expectPreOrder(const std::vector<std::string>& lines)
{
    ASSERT_FALSE(lines.empty());
    // A stack of the directories from the first line down to the latest one. After /r, /r/a and
    // /r/a/b, the line /r/c pops two entries and is pushed on top of /r. If /r/a/d came then, its
    // parent would already be gone, the stack would run empty and the check would fail.
    std::vector<std::string> open{lines[0]};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string parent = parentOf(lines[i]);
        while (!open.empty() && open.back() != parent)
            open.pop_back();
        ASSERT_FALSE(open.empty()) << lines[i] << " does not follow its parent's subtree";
        open.push_back(lines[i]);
    }
}

// The root itself belongs to the set, and the other paths are given relative to it.
std::set<std::string> under(const std::string& root, std::initializer_list<const char*> rels)
{
    std::set<std::string> s{root};
    for (const char* r : rels)
        s.insert(root + "/" + r);
    return s;
}

class Scanner : public testing::Test
{
  protected:
    void SetUp() override
    {
        data = tmp.path("data");
        for (const char* d : {"src/lib/deep", "src/include", "doc", "sub dir/x", "Grüße/日本", "share"})
            Sandbox::mkdirs(data + "/" + d);
        // Plain files stand beside the directories and must not show up in the tree file.
        Sandbox::write(data + "/src/main.cpp", "int main() {}\n");
        Sandbox::write(data + "/README", "x\n");
        treefile = tmp.path("treedata.qop");
        // Noted here so that TearDown can tell whether the scan came back from wherever it went.
        cwd = fs::current_path().string();
    }
    void TearDown() override { EXPECT_EQ(fs::current_path().string(), cwd) << "the scan left the directory"; }

    // This list has to be kept in step with the directories that SetUp makes, including the
    // parents that come with them.
    std::set<std::string> all() const
    {
        return under(data, {"src", "src/lib", "src/lib/deep", "src/include", "doc", "sub dir", "sub dir/x",
                            "Grüße", "Grüße/日本", "share"});
    }

    Sandbox tmp;
    std::string data, treefile, cwd;
};

TEST_F(Scanner, WritesEveryDirectoryDepthFirstRootFirst)
{
    ScanResult r = scan(data, treefile);
    EXPECT_EQ(r.out, scanningMessage(treefile, data));
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], data);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), all());
    // Comparing sets hides repeated lines; the count catches them.
    EXPECT_EQ(lines.size(), all().size());
    expectPreOrder(lines);
}

TEST_F(Scanner, SubdirectoriesComeInTheByteOrderOfTheirNames)
{
    // Names with bytes below '/', in UTF-8, differing in case; some with subdirectories, so that a
    // sibling's subtree lies between it and the next sibling.
    const std::vector<std::string> names = {"a", "a b",  "a-b", "a.b", "a0", "aB",    "Ab", "b",
                                            "ä", "日本", "z",   "~",   "!",  "a b c", "ab", "é"};
    std::string root = tmp.path("order");
    for (const std::string& name : names) {
        Sandbox::mkdirs(root + "/" + name + "/inner");
        Sandbox::mkdirs(root + "/" + name + "/inner2/x");
        Sandbox::mkdirs(root + "/" + name + "/Inner");
    }
    scan(root, treefile);
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    std::vector<std::string> sorted = names;
    // The names are sorted, not the whole paths, which would come out differently: a space is
    // below '/', so "a b" would land between "a" and "a/Inner". std::string compares bytes as
    // unsigned, so "!" comes first and "ä" follows "~".
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want{root};
    // Below each name the order is again by bytes: upper case before lower case, and "inner" with
    // all its subtree before "inner2".
    for (const std::string& name : sorted)
        for (const char* rel : {"", "/Inner", "/inner", "/inner2", "/inner2/x"})
            want.push_back(root + "/" + name + rel);
    EXPECT_EQ(lines, want);
}

TEST_F(Scanner, RootIsNormalisedAndNamedAsTheSystemNamesIt)
{
    fs::create_directory_symlink(data, tmp.path("link"));
    // The doubled slash, the "." and the slash at the end must all go, while the link's name stays
    // in the message.
    std::string given = tmp.top() + "//link/./";
    std::string file = tmp.top() + "//treedata.qop";
    ScanResult r = scan(given, file);
    // Messages show the normalised spelling; lines show the real directory.
    EXPECT_EQ(r.out, scanningMessage(treefile, tmp.path("link")));
    // The doubled slash in the path passed in is gone: the scan normalises the caller's tree-file
    // string too.
    EXPECT_EQ(r.treefile, treefile);
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], data);
}

// A pattern that matches exactly the byte c.
std::string literal(char c)
{
    // strchr also finds the terminating zero, so c must not be '\0'; the bytes of a path never
    // are.
    return std::strchr("*?[\\", c) ? std::string("\\") + c : std::string(1, c);
}

TEST_F(Scanner, AScanFromTheSystemRootSpellsEveryPathWithOneSlash)
{
    // Excluding every name in "/" but the first one of the sandbox's path, and everything below that one,
    // keeps the walk to two directories.
    const std::string top = tmp.top();
    // For a sandbox at "/tmp/x" the second slash is at 4, and the three characters from 1 on give
    // "tmp".
    const std::string first = top.substr(1, top.find('/', 1) - 1);
    std::vector<std::string> exclude;
    std::string prefix = "/";
    // For "tmp" the loop makes "/[!t]*", "/t[!m]*", "/t", "/tm[!p]*" and "/tm". The bracket
    // patterns take names that differ at some character; the plain ones take names that stop too
    // early, which a bracket cannot match because it needs a character. "/" itself is left
    // unexcluded, as the scan has to start there.
    for (char c : first) {
        // Inside the brackets a ']' would end the set and a backslash would escape what follows,
        // so these two get a backslash of their own.
        exclude.push_back(prefix + "[!" + (c == ']' || c == '\\' ? "\\" : "") + c + "]*");
        if (prefix != "/") exclude.push_back(prefix);
        prefix += literal(c);
    }
    // Longer names that begin with the wanted one, such as "/tmp2" beside "/tmp", match none of
    // the patterns from the loop.
    exclude.push_back(prefix + "?*");
    exclude.push_back(prefix + "/*");
    ScanResult r = scan("/", treefile, 0, 0, exclude);
    EXPECT_EQ(r.out, scanningMessage(treefile, "/"));
    EXPECT_EQ(r.err, "");
    // The child of "/" must read "/tmp", not "//tmp", as plain joining with a slash would give.
    EXPECT_EQ(Sandbox::read(treefile), "/\n/" + first + "\n");
}

TEST_F(Scanner, RelativeScanWritesPathsBelowTheRoot)
{
    std::string rt = data + "/rtdata.qop";
    ScanResult r = scan(data, rt, 1);
    EXPECT_EQ(r.err, "");
    std::string text = Sandbox::read(rt).value();
    ASSERT_FALSE(text.empty());
    // The root's path relative to itself is empty, so its line is a bare line end at the start of
    // the file.
    EXPECT_EQ(text[0], '\n');
    std::vector<std::string> lines = splitLines(text);
    std::set<std::string> expected;
    for (const auto& p : all())
        expected.insert(p == data ? "" : p.substr(data.size() + 1));
    // The extra 1 in the expected paths drops the slash after the root, so that data + "/src/lib"
    // becomes "src/lib".
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), expected.size());
}

TEST_F(Scanner, ExcludedDirectoriesGoWithEverythingBelowThem)
{
    // missing holds what must vanish from all(). Entries with a '/' are matched against whole
    // paths without regard to case, so "/SRC/LIB" takes src/lib. In the last case nothing matches:
    // "LIB" differs in case, "src/lib" has a '/' but is no full path, and "data" is only the name
    // of the root. The full path of the root, in contrast, empties the file.
    struct Case
    {
        std::vector<std::string> exclude;
        std::set<std::string> missing;
    };
    const Case cases[] = {
        {{data + "/src"}, under(data + "/src", {"lib", "lib/deep", "include"})},
        {{data + "/SRC/LIB"}, under(data + "/src/lib", {"deep"})},
        {{data + "/s*"},
         {data + "/src", data + "/src/lib", data + "/src/lib/deep", data + "/src/include", data + "/sub dir",
          data + "/sub dir/x", data + "/share"}},
        {{"/nowhere", data + "/doc"}, {data + "/doc"}},
        {{data}, all()},
        // Entries without a '/' are names, wherever they stand, compared exactly.
        {{"lib"}, under(data + "/src/lib", {"deep"})},
        {{"日本", "x"}, {data + "/Grüße/日本", data + "/sub dir/x"}},
        {{"s*"},
         {data + "/src", data + "/src/lib", data + "/src/lib/deep", data + "/src/include", data + "/sub dir",
          data + "/sub dir/x", data + "/share"}},
        {{"LIB", "src/lib", "data"}, {}},
    };
    for (const auto& c : cases) {
        ScanResult r = scan(data, treefile, 0, 0, c.exclude);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
        const std::set<std::string> every = all();
        std::set<std::string> expected;
        // set_difference needs both inputs in order, which the sets provide.
        std::set_difference(every.begin(), every.end(), c.missing.begin(), c.missing.end(),
                            std::inserter(expected, expected.end()));
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << c.exclude[0];
        EXPECT_EQ(lines.size(), expected.size()) << c.exclude[0];
    }
}

TEST_F(Scanner, AppendKeepsTheOldLinesReplaceDropsThem)
{
    // These old paths stand for no directories made here, so their survival shows that appending
    // keeps old lines without checking them on the disk.
    Sandbox::write(treefile, "/old/one\n/old/two\n");
    scan(data + "/doc", treefile, 0, 1);
    EXPECT_EQ(Sandbox::read(treefile), "/old/one\n/old/two\n" + data + "/doc\n");
    scan(data + "/doc", treefile, 0, 0);
    EXPECT_EQ(Sandbox::read(treefile), data + "/doc\n");
}

TEST_F(Scanner, RootThatIsNoDirectoryIsReportedAndNoFileWritten)
{
    // A path that exists but is a plain file gives only the message on stdout; the missing one
    // below also gives the system's error on stderr.
    ScanResult file = scan(data + "/README", treefile);
    EXPECT_EQ(file.out, "Qop: " + data + "/README is not a directory.\n");
    EXPECT_EQ(file.err, "");
    ScanResult missing = scan(data + "/nothing", treefile);
    EXPECT_EQ(missing.out, "Qop: " + data + "/nothing is not a directory.\n");
    EXPECT_EQ(missing.err, "Qop: error: " + data + "/nothing: No such file or directory\n");
    // Not even an empty tree file may be left after a refused root.
    EXPECT_FALSE(fs::exists(treefile));
}

// Sets or removes environment variables for one scope.
class EnvGuard
{
  public:
    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = getenv(name);
        // The old value is copied before setenv can overwrite what getenv points to. emplace
        // leaves an existing entry alone, so setting a name twice in one scope still brings back
        // the first value.
        saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Runs on every way out of the scope, including an early return from a failed assertion.
    ~EnvGuard()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Scanner, UnwritableTreeFileFallsBackToTheTemporaryDirectories)
{
    const std::string bad = tmp.path("no/such/dir/treedata.qop");
    // This error comes first in each case, since the fallback starts only after the wanted path
    // has failed.
    const std::string badError = "Qop: error: Unable to write file " + bad + ": No such file or directory\n";
    Sandbox::mkdirs(tmp.path("t1"));
    Sandbox::mkdirs(tmp.path("t2"));
    Sandbox::mkdirs(tmp.path("t3"));
    // A link planted where the fallback file goes is refused, not followed.
    fs::create_symlink(tmp.path("elsewhere"), tmp.path("t3/treedata.qop"));
    struct Case
    {
        // These go into TEMP, TMP and TMPDIR. The cases show that they are tried in this order,
        // and that a directory that is missing, or where a link is in the way, passes the turn to
        // the next.
        std::optional<std::string> temp, tmpv, tmpdir;
        std::string used; // empty: nothing could be written
        // The path that the scan is left with when each attempt fails: the last fallback tried, or
        // the wanted path itself where no variable is set.
        std::string lastTried;
    };
    const Case cases[] = {
        {tmp.path("t1"), tmp.path("t2"), std::nullopt, tmp.path("t1/treedata.qop"), ""},
        {std::nullopt, tmp.path("t2"), tmp.path("t1"), tmp.path("t2/treedata.qop"), ""},
        {tmp.path("gone"), std::nullopt, tmp.path("t2"), tmp.path("t2/treedata.qop"), ""},
        {tmp.path("t3"), tmp.path("t1"), std::nullopt, tmp.path("t1/treedata.qop"), ""},
        {tmp.path("gone"), tmp.path("gone2"), std::nullopt, "", tmp.path("gone2/treedata.qop")},
        {std::nullopt, std::nullopt, std::nullopt, "", bad},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that the variables are back to their old values before the
        // next one starts.
        EnvGuard env;
        env.set("TEMP", c.temp);
        env.set("TMP", c.tmpv);
        env.set("TMPDIR", c.tmpdir);
        // A file left by an earlier case could pass for one written by this case.
        fs::remove(tmp.path("t1/treedata.qop"));
        fs::remove(tmp.path("t2/treedata.qop"));
        ScanResult r = scan(data + "/doc", bad);
        const std::string& shown = c.used.empty() ? c.lastTried : c.used;
        EXPECT_EQ(r.out, scanningMessage(bad, data + "/doc") + "Qop: Writing file \"" + shown + "\"\n");
        // The caller's string must name the file really written, as later reads of the tree file
        // depend on it.
        EXPECT_EQ(r.treefile, shown);
        if (c.used.empty()) {
            EXPECT_EQ(r.err, badError +
                                 "Qop: error: Write access to tree-file denied.\n"
                                 "Qop: error: Set TEMP environment variable if this is a read-only disk.\n");
        } else {
            EXPECT_EQ(r.err, badError);
            EXPECT_EQ(Sandbox::read(c.used), data + "/doc\n");
        }
    }
    // Had the scan written through the link in t3, its target would exist now.
    EXPECT_FALSE(fs::exists(tmp.path("elsewhere")));
}

TEST_F(Scanner, OddEntriesAreLeftOutOrNormalised)
{
    // The tree file holds one path per line, so a name with a line feed or a carriage return
    // cannot be stored; the directories below it go with it.
    Sandbox::mkdirs(data + "/doc/line\nfeed/below");
    Sandbox::mkdirs(data + "/doc/carriage\rreturn");
    Sandbox::mkdirs(data + "/doc/back\\slash/x");
    fs::create_directory_symlink(data + "/src", data + "/doc/to-src");
    // Only "." and ".." are the directory itself and its parent.
    Sandbox::mkdirs(data + "/doc/..x");
    Sandbox::mkdirs(data + "/doc/.../y");
    // The link to-src leads to a real directory, but neither it nor anything below it may be
    // listed.
    ScanResult r = scan(data + "/doc", treefile);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    // Every line is spelled as normalisePath spells paths everywhere else.
    std::string back = data + "/doc/back\\slash", below = back + "/x";
    // normalisePath changes its argument in place; taking the expected text from it keeps this
    // test free of any assumption about how a backslash is spelled.
    normalisePath(back);
    normalisePath(below);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{data + "/doc", back, below, data + "/doc/..x", data + "/doc/...",
                                     data + "/doc/.../y"}));
}

TEST_F(Scanner, UnreadableSubdirectoryIsSkippedSilently)
{
    // Root reads every directory: the scan runs as an ordinary user.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    // With an inner directory, the locked one has something that the scan could miss; still no
    // message may appear.
    Sandbox::mkdirs(data + "/doc/locked/inner");
    chmod((data + "/doc/locked").c_str(), 0);
    handOver(tmp.top());
    runUnprivileged([&] {
        ScanResult r = scan(data + "/doc", treefile);
        EXPECT_EQ(r.err, "");
    });
    // Opened again so that the directory can be read and cleared away afterwards.
    chmod((data + "/doc/locked").c_str(), 0755);
    // The locked directory itself has no line either: what cannot be opened is not listed.
    EXPECT_EQ(Sandbox::read(treefile), data + "/doc\n");
}

TEST_F(Scanner, DeepChainIsWalkedToTheBottom)
{
    // Deeper than the walk keeps descriptors open for, so the lower levels are opened by their paths.
    std::string path = data + "/doc";
    std::vector<std::string> expected{path};
    // The names alternate, "e" on even levels and "d" on odd ones, so the chain starts with /e/d/e
    // and side hangs below its third level.
    for (int level = 0; level < 400; ++level) {
        path += level % 2 ? "/d" : "/e";
        expected.push_back(path);
    }
    ASSERT_LE(path.size(), 1027u);
    Sandbox::mkdirs(path);
    Sandbox::mkdirs(data + "/doc/e/d/e/side");
    // Entries 0 to 3 are doc, e, e/d and e/d/e, so side at index 4 directly follows its parent.
    expected.insert(expected.begin() + 4, data + "/doc/e/d/e/side");
    ScanResult r = scan(data + "/doc", treefile);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    // The side branch may come before or after the chain below its parent.
    if (lines.size() > 4 && lines[4] != expected[4])
        std::rotate(expected.begin() + 4, expected.begin() + 5, expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(Scanner, OverlongPathIsReportedAndSkippedWithItsSubtree)
{
    // 200-byte names and a last one take the path to exactly 4095 bytes (the longest the kernel takes)
    // or 4096, wherever the fixture lies.
    std::string deep = data + "/doc";
    std::vector<std::string> kept{deep};
    // Each round adds 201 bytes, the slash and 200 letters, and runs only while more than 250 are
    // free. At least 50 bytes therefore remain after it, and at most 250 when the loop ends.
    while (4095 - deep.size() > 250) {
        deep += "/" + std::string(200, 'n');
        kept.push_back(deep);
    }
    // The 1 is for the slash before the name, so the path with fits has exactly 4095 bytes and the
    // one with over has 4096. With at most 250 bytes left, over has at most 250 letters, within
    // the 255 that a single name may have.
    const std::string fits(4095 - deep.size() - 1, 'f'), over(fits.size() + 1, 'o');
    ASSERT_LE(over.size(), 255u);
    Sandbox::mkdirs(deep + "/" + fits);
    kept.push_back(deep + "/" + fits);
    // Too long to be made by its path: made by descriptor.
    const int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, over.c_str(), 0755), 0);
    // The directory below the overlong one must be skipped with it and must not bring a second
    // message.
    ASSERT_EQ(mkdirat(fd, (over + "/below").c_str(), 0755), 0);
    close(fd);
    ScanResult r = scan(data + "/doc", treefile);
    EXPECT_EQ(r.err, "Qop: error: Path longer than 4095 bytes left out of the tree file: " + deep + "/" +
                         over + "\n");
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value());
    EXPECT_EQ(lines, kept);
}

TEST_F(Scanner, AScanThatCannotBeWrittenLeavesTheOldFile)
{
    Sandbox::write(treefile, "/old\n");
    ScanResult r;
    {
        // The lines of this tree take more than 100 bytes, so the write fails partway. The limit
        // ends with the block, before the checks that follow.
        FileSizeLimit limit(100);
        r = scan(data, treefile);
    }
    EXPECT_EQ(r.err, "Qop: error: Unable to write file " + treefile + ": File too large\n");
    EXPECT_EQ(Sandbox::read(treefile), "/old\n");
    std::vector<std::string> left;
    // The new content is first written to a file with ".tmp." in its name; after a failure none of
    // these may be left beside the tree file.
    for (const auto& e : fs::directory_iterator(tmp.top()))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) left.push_back(e.path());
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(Scanner, RunningOutOfDescriptorsDoesNotCutTheScan)
{
    std::string path = data + "/doc";
    for (int level = 0; level < 30; ++level)
        path += "/n";
    Sandbox::mkdirs(path);
    // A scan with the usual descriptor limit gives the lines that the restricted one must match.
    scan(data, treefile);
    const std::string full = Sandbox::read(treefile).value();
    // Without this the full result would still be in place, and a restricted scan that wrote
    // nothing would pass.
    Sandbox::write(treefile, "/old\n");
    // The closed descriptors and the lowered limit would harm the tests that follow, so they are
    // confined to a child.
    pid_t pid = fork();
    if (pid == 0) {
        // Room for little more than the standard descriptors, the lock, the new file and one directory.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // A limit of 8 allows descriptors 0 to 7, which leaves five beside the standard three, far
        // fewer than the 30 levels of the chain. Those inherited from the test process were closed
        // first so that they do not use up the room.
        rlimit r{8, 8};
        setrlimit(RLIMIT_NOFILE, &r);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        PathList none;
        std::string root = data, file = treefile;
        scanDisk(root, file, false, false, none);
        // _exit leaves without running the exit handlers and buffered output that the child has
        // copied from the test process.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<std::string> got = splitLines(Sandbox::read(treefile).value()), want = splitLines(full);
    // Both sides are sorted because only the set of lines is at issue here, not their order when
    // descriptors run short.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(Scanner, SeveralRootsMakeOneFile)
{
    Sandbox::write(treefile, "/old\n");
    PathList roots;
    // The missing root stands in the middle, so the line for share shows that the scan goes on
    // after a failure.
    for (const std::string& r : {data + "/doc", data + "/nothing", data + "/share"})
        roots.add(r);
    PathList none;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The other roots still make the file; the missing one makes the run a failure.
    EXPECT_FALSE(scanDiskList(roots, treefile, false, false, none));
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, scanningMessage(treefile, data + "/doc") + "Qop: " + data +
                       "/nothing is not a directory.\n" + scanningMessage(treefile, data + "/share"));
    EXPECT_EQ(err, "Qop: error: " + data + "/nothing: No such file or directory\n");
    // The old line is gone, but doc is still there after share was scanned: only the first write
    // replaces the file and the later roots add to it.
    EXPECT_EQ(Sandbox::read(treefile), data + "/doc\n" + data + "/share\n");
}

// The walk that the scanner must agree with, done the plain way: every directory opened and read, its
// subdirectories visited in the byte order of their names.
// Whether an exclude entry without a '/' or a prune name is the name, exactly.
bool namedIn(const std::string& name, const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries)
        if (entry.find('/') == std::string::npos && entry == name) return true;
    return false;
}

// Directories with these names get a line but are not entered. The comparison is exact, so "CVS"
// is pruned and "cvs" is walked like any other.
const std::vector<std::string> VERSION_CONTROL = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

void referenceWalk(const std::string& path, const PathList& exclude, std::vector<std::string>& lines,
                   bool pruned = false)
{
    // Written without being opened, so a pruned directory is listed whether or not it could be
    // read.
    if (pruned) {
        lines.push_back(path);
        return;
    }
    // A directory that cannot be opened for reading gives no line, and neither does its subtree.
    // O_NOFOLLOW makes the open fail on a link.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    lines.push_back(path);
    // The stream takes over the descriptor, so closedir closes it as well.
    DIR* dir = fdopendir(fd);
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // lstat reports a link as a link, so links to directories are left out. It also needs
        // search permission on the parent: in a directory that may only be listed each call fails,
        // and the directory is written without children.
        struct stat st;
        if (name != "." && name != ".." && lstat((path + "/" + name).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            subdirs.push_back(name);
    }
    // Closed before the recursion, so that no descriptor is held per level and the 300-level chain
    // cannot exhaust them.
    closedir(dir);
    std::sort(subdirs.begin(), subdirs.end());
    for (const std::string& name : subdirs) {
        std::string child = path + "/" + name;
        // An excluded child is dropped with its whole subtree because the walk does not go into
        // it; -1 means that no entry covers the path. The starting directory itself is not tested
        // against the list.
        if (name.find_first_of("\n\r") == std::string::npos && !namedIn(name, exclude.array) &&
            referenceCoveringIndex(child, exclude) == -1)
            referenceWalk(child, exclude, lines, namedIn(name, VERSION_CONTROL));
    }
}

// A binary access control list that lets the owner do everything, user do only what perm allows
// and everyone else read and search.
std::string aclDenying(uid_t user, unsigned perm)
{
    // The fields take 2, 2 and 4 bytes with no padding between them, so the array can be appended
    // as raw bytes: five entries of 8 bytes after the 4-byte header.
    struct Entry
    {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 7, ~0u},
                             {0x02, static_cast<std::uint16_t>(perm), user},
                             {0x04, 5, ~0u},
                             {0x10, 5, ~0u},
                             {0x20, 5, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2; // version
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

constexpr uid_t NOBODY = UNPRIVILEGED_ID;

// A tree of every kind of directory that a walk meets: bushy enough that walkers share it, deeper than
// descriptors are kept open for, links, names with line ends, an excluded part, and directories that
// some users may not read, with and without subdirectories.
class ScannerAgrees : public Scanner
{
  protected:
    void SetUp() override
    {
        // Sets data and treefile, on which everything below builds.
        Scanner::SetUp();
        // Other users must be able to pass through the sandbox, or the unprivileged child could
        // not reach the tree.
        chmod(tmp.top().c_str(), 0755);
        // Six names on each of four levels make 6 + 36 + 216 + 1296 = 1554 directories below
        // bushy.
        for (const char* a : {"a", "b", "c", "d", "e", "f"})
            for (const char* b : {"g", "h", "i", "j", "k", "l"})
                for (const char* c : {"m", "n", "o", "p", "q", "r"})
                    for (const char* d : {"s", "t", "u", "v", "w", "x"})
                        Sandbox::mkdirs(data + "/bushy/" + a + "/" + b + "/" + c + "/" + d);
        std::string deep = data + "/deep";
        for (int level = 0; level < 300; ++level)
            deep += "/d";
        Sandbox::mkdirs(deep);
        Sandbox::mkdirs(data + "/odd/line\nfeed/below");
        Sandbox::mkdirs(data + "/odd/carriage\rreturn");
        fs::create_directory_symlink(data + "/bushy", data + "/odd/link");
        // The link's target does not exist; such an entry must be passed over without upsetting
        // the walk.
        fs::create_directory_symlink(data + "/gone", data + "/odd/dangling");
        // Only skip/me is excluded further down, so skip and skip/keep must stay.
        Sandbox::mkdirs(data + "/skip/me/below");
        Sandbox::mkdirs(data + "/skip/keep");
        Sandbox::write(data + "/bushy/a/g/m/s/file", "x");

        // Unreadable for anyone but root: none, search only, list only; with and without subdirectories.
        for (const auto& [name, mode] :
             {std::pair{"closed", 0}, {"search-only", 0311}, {"list-only", 0644}}) {
            Sandbox::mkdirs(data + "/perm/" + name + "/inner/x");
            Sandbox::mkdirs(data + "/perm/" + name + "-leaf");
            // The modes are only noted here and set once the directories are made; a directory
            // closed at once would keep an ordinary user from making anything inside it.
            modes.emplace_back(data + "/perm/" + name, mode);
            modes.emplace_back(data + "/perm/" + name + "-leaf", mode);
        }
        // Giving directories to another owner or group takes root, so these kinds exist only in a
        // run as root.
        if (geteuid() == 0) {
            // Closed to nobody where the other bits would let it read: as owner, as group member, by an
            // access control list.
            for (const char* name : {"owner", "group", "acl"}) {
                Sandbox::mkdirs(data + "/perm/" + name + "/inner");
                Sandbox::mkdirs(data + "/perm/" + name + "-leaf");
            }
            for (const char* name : {"owner", "owner-leaf"}) {
                // The kernel checks the owner's bits alone when the user is the owner. With mode
                // 0307 nobody may therefore write and search but not read, although everyone else
                // may do all three.
                chown((data + "/perm/" + name).c_str(), NOBODY, NOBODY);
                modes.emplace_back(data + "/perm/" + name, 0307);
            }
            for (const char* name : {"group", "group-leaf"}) {
                // In the same way a member of the group gets only the group's bits, which 0705
                // leaves empty, even though others may read and search.
                chown((data + "/perm/" + name).c_str(), 0, NOBODY);
                modes.emplace_back(data + "/perm/" + name, 0705);
            }
            // The value 1 grants search permission alone, so nobody can enter these directories
            // but not list them.
            std::string acl = aclDenying(NOBODY, 1);
            for (const char* name : {"acl", "acl-leaf"})
                setxattr((data + "/perm/" + name).c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                         0);
        }
        // Comes after the last change below perm; the directories made further down lie in bushy,
        // which stays open.
        for (const auto& [dir, mode] : modes)
            chmod(dir.c_str(), mode);
        exclude.add(data + "/skip/me");
        exclude.add(data + "/bushy/b/h*");
        // Names left out and names not entered, all over the tree that the walkers share.
        for (const char* dir : {"a/g/node_modules/x", "c/j/o/node_modules", "f/NODE_MODULES/y",
                                "b/i/.git/objects/ab", "e/.git/refs", "d/k/CVS/x", "d/k/cvs/x"})
            Sandbox::mkdirs(data + "/bushy/" + dir);
        // The name is compared exactly, so f/NODE_MODULES stays with what is below it while both
        // node_modules directories go.
        exclude.add("node_modules");
        // The reference walk prunes by its fixed list, so a setting inherited from the environment
        // must not give the scanner another one.
        unsetenv("QOPPRUNENAMES");
    }

    // The scanner's lines and the reference walk's, as the current user sees them.
    std::pair<std::vector<std::string>, std::vector<std::string>> walkBoth()
    {
        // Both walks run in the same process, so they meet the same permissions. A missing tree
        // file gives an empty list, which then fails the comparison instead of throwing.
        std::string root = data, file = treefile;
        scanDisk(root, file, false, false, exclude);
        std::vector<std::string> reference;
        referenceWalk(data, exclude, reference);
        return {splitLines(Sandbox::read(treefile).value_or("")), reference};
    }

    std::vector<std::pair<std::string, mode_t>> modes;
    PathList exclude;
};

TEST_F(ScannerAgrees, WithAPlainWalk)
{
    testing::internal::CaptureStdout();
    auto [lines, reference] = walkBoth();
    testing::internal::GetCapturedStdout();
    // Guards against two walks that agree because both stopped early. bushy with its 1554
    // directories, less the 43 from b/h down, and the 301 of deep already exceed this number.
    EXPECT_GT(reference.size(), 1800u);
    // The lists are compared as they stand, so the order must agree as well as the paths.
    EXPECT_EQ(lines, reference);
}

TEST_F(ScannerAgrees, WithAPlainWalkForAnUnprivilegedUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user; the plain case runs as this user";
    // After the change of user the child needs a place where it may create the tree file and its
    // own reference; the mode is set by chmod because the umask does not affect that.
    std::string out = tmp.path("out");
    Sandbox::mkdirs(out);
    chmod(out.c_str(), 0777);
    treefile = out + "/treedata.qop";
    // Giving up root cannot be undone within the process, so a child does it.
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        // The order matters: once the user is changed, the process may no longer change its
        // groups. The extra groups are dropped because one of them could open directories that
        // nobody should find closed.
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(3);
        // The temporary directory may lie below one that nobody cannot enter; its own exit status
        // lets the parent skip the test for that reason.
        if (access(data.c_str(), R_OK | X_OK) != 0) _exit(4);
        auto [lines, reference] = walkBoth();
        std::string text;
        for (const std::string& line : reference)
            text += line + "\n";
        // The child's memory is lost to the parent, so the reference lines travel through a file,
        // as the scanner's do.
        Sandbox::write(out + "/reference", text);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody here";
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "nobody cannot reach the temporary directory";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value_or(""));
    std::vector<std::string> reference = splitLines(Sandbox::read(out + "/reference").value_or(""));
    EXPECT_GT(reference.size(), 1800u);
    EXPECT_EQ(lines, reference);
    std::set<std::string> seen(lines.begin(), lines.end());
    // A direct check beside the comparison, which would also pass if both walks wrongly listed
    // these. None of them gives nobody the right to read, so neither they nor their leaf versions
    // may appear.
    for (const char* name : {"closed", "search-only", "owner", "group", "acl"}) {
        EXPECT_FALSE(seen.count(data + "/perm/" + name)) << name;
        EXPECT_FALSE(seen.count(data + "/perm/" + name + "-leaf")) << name;
    }
    // This one can be read but not searched: it gets its own line, yet its entries cannot be
    // examined, so inner is missing.
    EXPECT_TRUE(seen.count(data + "/perm/list-only"));
    EXPECT_FALSE(seen.count(data + "/perm/list-only/inner"));
}

TEST_F(Scanner, KernelWindowsAreNotWalked)
{
    // A root inside one is written alone.
    for (const char* root : {"/proc/1", "/sys/kernel"}) {
        // A system without this file system mounted has nothing to test here.
        if (!fs::is_directory(root)) continue;
        ScanResult r = scan(root, treefile);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Sandbox::read(treefile), std::string(root) + "\n");
    }
}

TEST_F(Scanner, MountPointsOfKernelWindowsAreWrittenButNotWalked)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems";
    // The child makes all mounts private in its new namespace before adding any, since a shared
    // one would pass the new mounts on to the parent's. Status 3 means that some step was not
    // permitted, and the parent then skips the test.
    pid_t pid = fork();
    if (pid == 0) {
        // Mounts in a namespace of the child's own vanish with it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(3);
        // tmpfs counts subdirectories in link counts; ramfs is not known to, so a mount below it is
        // found from the listing alone.
        for (const char* d : {"proc", "sysfs", "ram", "other"})
            Sandbox::mkdirs(data + "/mnt/" + d);
        if (mount("proc", (data + "/mnt/proc").c_str(), "proc", 0, nullptr) != 0 ||
            mount("sysfs", (data + "/mnt/sysfs").c_str(), "sysfs", 0, nullptr) != 0 ||
            mount("tmpfs", (data + "/mnt/ram").c_str(), "tmpfs", 0, "mode=0755") != 0 ||
            mount("ramfs", (data + "/mnt/other").c_str(), "ramfs", 0, "mode=0755") != 0)
            _exit(3);
        // Made after the mounts, because directories made before would be hidden beneath them.
        Sandbox::mkdirs(data + "/mnt/ram/x/y");
        Sandbox::mkdirs(data + "/mnt/ram/proc");
        Sandbox::mkdirs(data + "/mnt/other/z/proc");
        if (mount("proc", (data + "/mnt/ram/proc").c_str(), "proc", 0, nullptr) != 0 ||
            mount("proc", (data + "/mnt/other/z/proc").c_str(), "proc", 0, nullptr) != 0)
            _exit(3);
        freopen("/dev/null", "w", stdout);
        // The tree file lies outside mnt, so the parent can still read it once the child's mounts
        // are gone.
        std::string root = data + "/mnt", file = treefile;
        PathList none;
        scanDisk(root, file, false, false, none);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot mount here";
    std::vector<std::string> lines = splitLines(Sandbox::read(treefile).value_or(""));
    // Each proc and sysfs mount has a line with nothing below it, at the top and deeper down
    // alike, while the tmpfs and ramfs mounts are walked like ordinary directories.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              under(data + "/mnt", {"proc", "sysfs", "ram", "ram/x", "ram/x/y", "ram/proc", "other",
                                    "other/z", "other/z/proc"}));
}

} // namespace
