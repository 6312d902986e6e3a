// Tree files as written by hand or by other tools: byte-order marks, CR LF, lines longer than a path,
// unreadable files.
#include "e2e.h"

namespace {

class TreeFile : public E2eTest
{
  protected:
    void SetUp() override { dirs({"@/src/lib", "@/usr/lib"}); }
};

TEST_F(TreeFile, MarksAndLineEndsAreNotPartOfThePaths)
{
    struct Case
    {
        std::string what, content, found, err = {};
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF@/src/lib\n", "@/src/lib\n"},
        {"UTF-16 LE mark", "\xFF\xFE@/src/lib\n", "@/src/lib\n"},
        {"UTF-16 BE mark", "\xFE\xFF@/src/lib\n", "@/src/lib\n"},
        {"a mark alone", "\xFF\xFE", ""},
        // No mark: the line does not begin with '/', and names no directory.
        {"the start of a mark", "\xEF\xBB@/src/lib\n", "",
         "Qop: warning: Line 1 of @/home/treedata.qop does not begin with '/'; it and any others like it are "
         "skipped.\n"},
        {"CR LF", "@/src/lib\r\n@/usr/lib\r\n", "@/src/lib\n@/usr/lib\n"},
        {"CR inside", "@/src/l\rib\n\r\n", "@/src/lib\n"},
        {"no last LF", "@/src/lib\n@/usr/lib", "@/src/lib\n@/usr/lib\n"},
        {"empty lines", "\n\n@/usr/lib\n\n", "@/usr/lib\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox::write(at("@/home/treedata.qop"), at(c.content));
        expectRun(run({"-od", "lib"}), at(c.found), at(c.err), c.found.empty() ? 1 : 0);
    }
}

TEST_F(TreeFile, AMarkedCrLfFileTakesTheUserToTheCleanPath)
{
    Sandbox::write(at("@/home/treedata.qop"), at("\xEF\xBB\xBF@/src/lib\r\n"));
    expectRun(run({"lib"}), at("-> @/src/lib\n"));
    EXPECT_EQ(go(), at("cd @/src/lib\n"));
}

TEST_F(TreeFile, ALineLongerThanAnyPathIsReportedAndSkipped)
{
    const std::string treefile = at("@/home/treedata.qop");
    // A path of exactly n characters ending in "/lib".
    auto lineOf = [&](std::size_t n) {
        std::string head = at("@/");
        return head + std::string(n - head.size() - 4, 'z') + "/lib";
    };
    auto report = [&](int line, int length) {
        return "Qop: error: Line " + std::to_string(line) + " of " + treefile + " is " +
               std::to_string(length) + " bytes long, longer than any path (4095 bytes); it is skipped.\n";
    };
    struct Case
    {
        std::string content, out, err;
    } cases[] = {
        {at("@/usr/lib\n") + lineOf(1027) + "\n", at("@/usr/lib\n") + lineOf(1027) + "\n", ""},
        {lineOf(4095) + "\r\n" + at("@/usr/lib\n"), at("@/usr/lib\n") + lineOf(4095) + "\n", ""},
        {at("@/usr/lib\n") + lineOf(4096) + "\n", at("@/usr/lib\n"), report(2, 4096)},
        // Bytes behind a path that fits make the line too long all the same: it is no path.
        {lineOf(4095) + "xyz\r\n" + at("@/usr/lib\n"), at("@/usr/lib\n"), report(1, 4099)},
        {at("@/usr/lib\n") + lineOf(4095) + "xyz", at("@/usr/lib\n"), report(2, 4098)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Sandbox::write(treefile, cases[i].content);
        expectRun(run({"-od", "lib"}), cases[i].out, cases[i].err, cases[i].err.empty() ? 0 : 1);
        // Searches after it are not disturbed.
        expectRun(run({"usr/lib"}), at("-> @/usr/lib\n"), cases[i].err, cases[i].err.empty() ? 0 : 1);
    }
}

TEST_F(TreeFile, AnUnreadableTreeFileIsReportedAndSkipped)
{
    tree({"@/src/lib"});
    struct Case
    {
        std::string file, err;
    } cases[] = {
        {"@/missing.qop", "Qop: error: Unable to read file @/missing.qop: No such file or directory\n"},
        {"@/src", "Qop: error: Unable to read file @/src: Not a regular file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        expectRun(run({"-f", c.file, "lib"}),
                  "Qop: No directory found matching lib\nQop: Searched no tree file.\n", at(c.err), 1);
        EXPECT_EQ(go(), "\n");
        // The directory is entered, but the reported failure fails the run all the same.
        expectRun(run({"+f", c.file, "lib"}), at("-> @/src/lib\n"), at(c.err), 1);
        EXPECT_EQ(go(), at("cd @/src/lib\n"));
    }
}

} // namespace
