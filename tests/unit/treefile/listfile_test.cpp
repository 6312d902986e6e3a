/*
 * Checks the list file, one path per line, from three sides: reading it into a PathList, replacing
 * it on disk, and searching it for a single line without building a list. The fixture's helpers
 * work in a sandbox and capture stderr, so a test can compare the result, the paths and the exact
 * message together. Reading normalises each line, whereas the search forgives only a trailing CR,
 * one trailing slash and a leading byte-order mark. The search tests also place lines across large
 * power-of-two offsets, where a block-wise reader could go wrong.
 */
#include "treefile/listfile.h"

#include "support/filesize.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Paths = std::vector<std::string>;

class ListFileTest : public testing::Test
{
  protected:
    Sandbox box;

    struct Read
    {
        // What readListFile returned: -1 if the file cannot be read, 0 without a byte-order mark,
        // 1 after FF FE, 2 after FE FF and 3 after EF BB BF.
        int kind;
        Paths paths;
        std::string err;
    };
    Read read(const std::string& path, bool quiet = false)
    {
        PathList set;
        testing::internal::CaptureStderr();
        int kind = readListFile(path, set, quiet);
        return {kind, set.array, testing::internal::GetCapturedStderr()};
    }
    Read readBytes(const std::string& bytes)
    {
        std::string p = box.path("tree.qop");
        Sandbox::write(p, bytes);
        return read(p);
    }
    // Goes through updateDataFile with writeList as the callback, so the replacing of the file is
    // tested along with its contents. Returns what was printed, which is empty on success.
    std::string write(const std::string& path, const Paths& paths)
    {
        PathList set;
        for (const auto& p : paths)
            set.add(p);
        testing::internal::CaptureStderr();
        updateDataFile(path, {}, [&](OutputFile& out) { return writeList(out, set); });
        return testing::internal::GetCapturedStderr();
    }
    // Entries of the sandbox's top directory, to see that no temporary file is left behind.
    Paths entries() const { return box.topEntries(); }
};

TEST_F(ListFileTest, ReadsNormalisedNonEmptyLines)
{
    // The first mark is a literal of its own because the "c" after it would otherwise be taken as
    // one more hex digit of \xBF. The s suffix keeps the NUL bytes in the strings. Repeated paths
    // stay, in file order, and an incomplete mark is ordinary text.
    struct
    {
        std::string bytes;
        int kind;
        Paths paths;
    } cases[] = {
        {"\xEF\xBB\xBF"s + "c:/a\n", 3, {"c:/a"}},
        {"c:/a\n", 0, {"c:/a"}},
        {"c:/a\r\n", 0, {"c:/a"}},
        {"D:/Dir//Sub/\n", 0, {"D:/Dir/Sub"}},
        {"\n\r\n\r\n/x//y/./z/\n\n/x", 0, {"/x/y/z", "/x"}},
        {"/b\n/a\n/b\n", 0, {"/b", "/a", "/b"}},
        {"", 0, {}},
        {"\xFF\xFE"s, 1, {}},
        // UTF-16 is read as bytes: a line holding only a NUL is a line, and an empty path is "/".
        {"\xFF\xFE/\0a\0\n\0"s, 1, {"/", "/"}},
        {"\xFE\xFF\0/\0a\n"s, 2, {"/"}},
        {"\xEF\xBB"s, 0, {"\xEF\xBB"}},
    };
    for (const auto& c : cases) {
        Read r = readBytes(c.bytes);
        EXPECT_EQ(r.kind, c.kind) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.paths, c.paths) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ListFileTest, AppendsToTheSet)
{
    std::string p = box.path("tree.qop");
    Sandbox::write(p, "/b\n");
    PathList set;
    // Already in the list before the read, so it must come first afterwards.
    set.add("/a");
    EXPECT_EQ(readListFile(p, set, false), 0);
    EXPECT_EQ(set.array, (Paths{"/a", "/b"}));
}

TEST_F(ListFileTest, ALineLongerThanAnyPathIsSkipped)
{
    std::string p = box.path("tree.qop");
    const std::string longest = "/" + std::string(4094, 'x');
    Sandbox::write(p, "/a\n" + longest + "\n/" + longest + "\n/b\n");
    Read r = read(p);
    EXPECT_EQ(r.paths, (Paths{"/a", longest, "/b"}));
    EXPECT_EQ(r.err, "Qop: error: Line 3 of " + p +
                         " is 4096 bytes long, longer than any path (4095 bytes); it is skipped.\n");
}

TEST_F(ListFileTest, UnreadableFile)
{
    std::string missing = box.path("none.qop");
    Read r = read(missing);
    EXPECT_EQ(r.kind, -1);
    EXPECT_EQ(r.err, "Qop: error: Unable to read file " + missing + ": No such file or directory\n");
    // Quiet drops only the message.
    EXPECT_EQ(read(missing, true).err, "");
    // A directory gets a reason of its own instead of an errno text.
    EXPECT_EQ(read(box.top()).err,
              "Qop: error: Unable to read file " + box.top() + ": Not a regular file.\n");
}

TEST_F(ListFileTest, WriteReplacesTheFile)
{
    std::string p = box.path("tree.qop");
    Sandbox::write(p, "old contents that are longer than the new ones\n");
    // The mode has to survive the replacement, which is checked below.
    chmod(p.c_str(), 0640);
    // The repeated path must be written twice: writing keeps order and duplicates.
    EXPECT_EQ(write(p, {"/a b", "c:/x", "/a b"}), "");
    EXPECT_EQ(Sandbox::read(p), "/a b\nc:/x\n/a b\n");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_EQ(write(p, {}), "");
    EXPECT_EQ(Sandbox::read(p), "");
    EXPECT_EQ(write(box.path("new.qop"), {}), "");
    EXPECT_EQ(Sandbox::read(box.path("new.qop")), "");
    // Also shows that an empty list still creates a file that was not there.
    EXPECT_EQ(entries(), (Paths{"home", "new.qop", "tree.qop"}));
}

TEST_F(ListFileTest, WriteThroughSymlinkKeepsTheLink)
{
    Sandbox::mkdirs(box.path("real"));
    Sandbox::write(box.path("real/tree.qop"), "/old\n");
    std::string link = box.path("tree.qop");
    // The target is relative, so it resolves against the link's directory and not the working
    // directory.
    ASSERT_EQ(symlink("real/tree.qop", link.c_str()), 0);
    EXPECT_EQ(write(link, {"/new"}), "");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not show that the link was
    // replaced by a plain file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Sandbox::read(box.path("real/tree.qop")), "/new\n");

    // A link whose target does not exist yet gets its target made.
    std::string dangling = box.path("dangling.qop");
    ASSERT_EQ(symlink("real/later.qop", dangling.c_str()), 0);
    EXPECT_EQ(write(dangling, {"/d"}), "");
    ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Sandbox::read(box.path("real/later.qop")), "/d\n");
    EXPECT_EQ(entries(), (Paths{"dangling.qop", "home", "real", "tree.qop"}));
}

TEST_F(ListFileTest, WriteFailures)
{
    std::string missing = box.path("missing/tree.qop");
    EXPECT_EQ(write(missing, {"/a"}),
              "Qop: error: Unable to write file " + missing + ": No such file or directory\n");
    EXPECT_EQ(write(box.top(), {"/a"}),
              "Qop: error: Unable to write file " + box.top() + ": Is a directory\n");

    // Failing part-way leaves the old file whole.
    std::string p = box.path("tree.qop");
    Sandbox::write(p, "/old\n");
    // 3000 lines of 100 bytes and an LF make 303000 bytes, well past the limit of 100000 set
    // below, so the write fails after it has begun.
    Paths many(3000, "/" + std::string(99, 'd'));
    std::string err;
    {
        // The block ends the limit's life before the checks that follow.
        FileSizeLimit limit(100000);
        err = write(p, many);
    }
    EXPECT_EQ(err, "Qop: error: File too large\n");
    EXPECT_EQ(Sandbox::read(p), "/old\n");
    EXPECT_EQ(entries(), (Paths{"home", "tree.qop"}));
}

} // namespace

namespace {

// The file's lines are not normalised here: "/a/b//" does not match "/a/b", although readListFile
// would turn it into that path.
TEST(FileListsLine, FindsTheWholeLineHoweverTheFileSpellsIt)
{
    Sandbox box;
    const std::string p = box.path("tree.qop");
    struct Case
    {
        std::string bytes, line;
        bool found;
    } cases[] = {
        {"/a/b\n/c\n", "/a/b", true},              // the first line
        {"/c\n/a/b", "/a/b", true},                // the last, without its LF
        {"/c\r\n/a/b\r\n/d\r\n", "/a/b", true},    // CR LF
        {"/c\r\n/a/b\r", "/a/b", true},            // CR without LF at the end
        {"/c\n/a/b/\n", "/a/b", true},             // a trailing slash
        {"/c\n/a/b//\n", "/a/b", false},           // but only one
        {"/c\n/a/bc\n/a/b/c\n", "/a/b", false},    // DIR a prefix of longer lines
        {"/c\n/a/\n/a\n", "/a/b", false},          // lines that are prefixes of DIR
        {"/c\n/a/b", "/a/bc", false},              // the same at the end of the file
        {"/c\nx/a/b\n", "/a/b", false},            // DIR at the end of a longer line
        {"\xEF\xBB\xBF/a/b\n/c\n", "/a/b", true},  // after a byte-order mark
        {"\xEF\xBB\xBF/a/b", "/a/b", true},        // the mark and the one line
        {"/c\n\xEF\xBB\xBF/a/b\n", "/a/b", false}, // a mark anywhere else is part of the line
        {"", "/a/b", false},                       // an empty file
        {"/a/b\n", "", false},                     // no line is empty
        {"/x\n/a/bb\n/a/b\n/a/b\n", "/a/b", true}, // after a near miss
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " " + c.line);
        Sandbox::write(p, c.bytes);
        EXPECT_EQ(fileListsLine(p, c.line), std::optional<bool>(c.found));
    }
    // No value at all, as opposed to false, tells an unreadable file from one that lacks the line.
    EXPECT_EQ(fileListsLine(box.path("none.qop"), "/a"), std::nullopt);
}

TEST(FileListsLine, FindsTheLineAcrossTheBlocksItIsReadIn)
{
    Sandbox box;
    const std::string p = box.path("tree.qop");
    const std::string line = "/home/user/src/project";
    // The line, its near misses and the bytes around it at every place near a block's edge.
    for (std::size_t block : {std::size_t{1} << 17, std::size_t{2} << 17}) {
        // The line is 22 bytes, so its start moves from block - 28 to block + 4: it lies wholly
        // before the edge, then straddles it at each position, then lies wholly behind it.
        for (std::size_t before = block - line.size() - 6; before <= block + 4; ++before) {
            for (const char* tail : {"\n", "/\n", "\r\n", "", "x\n", "/x\n"}) {
                SCOPED_TRACE(std::to_string(before) + " " + testing::PrintToString(tail));
                std::string bytes(before, 'a');
                // Ends the filler as one long line, so that the wanted line starts exactly at
                // offset before.
                bytes[before - 1] = '\n';
                // With the empty tail the following "/z" joins the line, which then must not
                // match.
                bytes += line + tail + "/z\n";
                Sandbox::write(p, bytes);
                // The std::string makes the last comparison one of contents instead of pointers.
                const bool whole = *tail == '\n' || *tail == '\r' || tail == std::string("/\n");
                EXPECT_EQ(fileListsLine(p, line), std::optional<bool>(whole));
                // Drops the "/z" line so that the file ends right after the tail. An empty tail
                // now leaves the wanted line last without an LF, and that counts as a match.
                bytes.resize(before + line.size() + std::strlen(tail));
                Sandbox::write(p, bytes);
                bool lastEnds = false;
                EXPECT_EQ(fileListsLine(p, line, &lastEnds), std::optional<bool>(whole || !*tail));
                // Only the tails "x\n" and "/x\n" get here, and both end in an LF. When the line
                // is found, lastEnds is not checked.
                if (!whole && *tail) {
                    EXPECT_TRUE(lastEnds);
                }
            }
        }
    }
}

TEST(FileListsLine, SaysWhetherTheLastLineEnds)
{
    Sandbox box;
    const std::string p = box.path("tree.qop");
    for (const char* bytes : {"", "/c\n", "/c", "/c\r\n", "/c\r"}) {
        Sandbox::write(p, bytes);
        bool lastEnds = false;
        EXPECT_EQ(fileListsLine(p, "/a", &lastEnds), std::optional<bool>(false));
        const std::string_view b(bytes);
        // Only an LF ends a line, so "/c\r" counts as unfinished, while an empty file has nothing
        // left open. Testing empty() first matters, as back() on an empty view is undefined.
        EXPECT_EQ(lastEnds, b.empty() || b.back() == '\n') << testing::PrintToString(bytes);
    }
}

} // namespace
