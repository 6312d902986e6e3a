// The visit history and the ranking of matches: the order by frecency and by nearness, the clear winner
// and the way round it, aging, the off switch, and the import of other jumpers' databases.
#include "e2e.h"

#include <ctime>

namespace {

// One line of the history file as a test states it. The count is text and goes into the file
// unchanged; the age is turned into a time when the file is written.
struct Visit
{
    std::string count;
    long age; // seconds before now
    std::string path;
};

// The tests write a history with `history`, run qop, and compare either the order it prints or the
// file it leaves, read through `historyShape`. The directories below @/work exist from the start
// but are not in the tree file until a test puts them there.
class Ranking : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/a/x", "@/b/x", "@/c/x", "@/work/blog/x", "@/work/blog/src/x", "@/work/x/q", "@/src/lib"});
        tree({"@/a/x", "@/b/x", "@/c/x", "@/src/lib"});
    }

    // Replaces the whole history with lines of count, time in seconds since the epoch, and path,
    // separated by tabs. An empty list leaves an empty file.
    void history(const std::vector<Visit>& visits) const
    {
        std::string text;
        const long now = static_cast<long>(std::time(nullptr));
        for (const Visit& v : visits)
            text += v.count + "\t" + std::to_string(now - v.age) + "\t" + at(v.path) + "\n";
        Sandbox::write(at("@/home/history.qop"), text);
        // The log holds visits not yet merged into the history. A jump made by an earlier case
        // would otherwise still be in it and add to the counts of the next.
        Sandbox::write(at("@/home/.history.qop.log"), "");
    }

    // The history file without its comment line and with every time written as T.
    std::string historyShape() const
    {
        std::string shape;
        std::string text = file("@/home/history.qop");
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find('\n', from);
            std::string line = text.substr(from, end - from);
            // A last line without a newline has to end the loop here: adding 1 to npos gives 0,
            // and the scan would start again from the top.
            from = end == std::string::npos ? text.size() : end + 1;
            if (line.empty() || line[0] == '#') continue;
            // The time lies between the two tabs, and the rest is taken from the second tab on, so
            // "2\t1700000000\t/b/x" becomes "2\tT\t/b/x". A line without two tabs, such as the
            // "<missing>" of an absent file, makes substr throw and the test fail.
            std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            shape += line.substr(0, t1) + "\tT" + line.substr(t2) + "\n";
        }
        return shape;
    }
};

constexpr long MINUTE = 60, HOUR = 3600, DAY = 24 * HOUR, WEEK = 7 * DAY;

TEST_F(Ranking, MatchesGoInOrderOfFrecency)
{
    // A score is the count times a weight for the age. The ages used here show four weights: ×4
    // for a minute, ×2 for two hours, ×½ for two days and ×¼ for two weeks. Matches without visits
    // follow in path order, as the first row shows for all three.
    struct Case
    {
        std::vector<Visit> visits;
        std::string order;
    } cases[] = {
        {{}, "@/a/x\n@/b/x\n@/c/x\n"},
        // ×4 within the hour beats ×¼ beyond the week.
        {{{"1", 2 * WEEK, "@/b/x"}, {"1", MINUTE, "@/c/x"}}, "@/c/x\n@/b/x\n@/a/x\n"},
        // 10 × ¼ = 2.5 below 2 × 2 = 4.
        {{{"10", 2 * WEEK, "@/a/x"}, {"2", 2 * HOUR, "@/b/x"}}, "@/b/x\n@/a/x\n@/c/x\n"},
        // 3 × ½ = 1.5 below 1 × 2 = 2.
        {{{"3", 2 * DAY, "@/a/x"}, {"1", 2 * HOUR, "@/c/x"}}, "@/c/x\n@/a/x\n@/b/x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(at(c.order));
        history(c.visits);
        expectRun(run({"--rank", "-od", "x"}), at(c.order));
        // The same order must come from the variable without the option. It is erased afterwards
        // so that the next case tests --rank by itself.
        sb.env["QOPRANK"] = "1";
        expectRun(run({"-od", "x"}), at(c.order));
        sb.env.erase("QOPRANK");
    }
}

TEST_F(Ranking, NearerMatchesComeFirstAmongEquals)
{
    tree({"@/a/x", "@/work/blog/src/x", "@/work/blog/x", "@/work/x"});
    // Matches that are equally near fall back to path order. From @/work/blog both blog/src/x and
    // blog/x lie below and keep that order, then @/work/x shares /work, and @/a/x comes last. From
    // @/work/blog/src only the first lies below, and blog/x follows because it shares more of the
    // path than @/work/x.
    struct Case
    {
        std::string cwd;
        std::vector<Visit> visits;
        std::string order;
    } cases[] = {
        // Below the current directory first, then by the path shared with it.
        {"@/work/blog", {}, "@/work/blog/src/x\n@/work/blog/x\n@/work/x\n@/a/x\n"},
        {"@/work", {}, "@/work/blog/src/x\n@/work/blog/x\n@/work/x\n@/a/x\n"},
        {"@/a", {}, "@/a/x\n@/work/blog/src/x\n@/work/blog/x\n@/work/x\n"},
        {"@/work/blog/src", {}, "@/work/blog/src/x\n@/work/blog/x\n@/work/x\n@/a/x\n"},
        // An ancestor of the current directory shares all of its path.
        {"@/work/x/q", {}, "@/work/x\n@/work/blog/src/x\n@/work/blog/x\n@/a/x\n"},
        // Visits come before nearness.
        {"@/work/blog", {{"1", 2 * WEEK, "@/a/x"}}, "@/a/x\n@/work/blog/src/x\n@/work/blog/x\n@/work/x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        history(c.visits);
        expectRun(run({"--rank", "-od", "x"}, "", c.cwd), at(c.order));
    }
}

TEST_F(Ranking, AClearWinnerIsEnteredAndChooseOpensTheChooser)
{
    // The fourth directory is the only match below @/work, which lets one case be decided by
    // nearness without any visits.
    tree({"@/a/x", "@/b/x", "@/c/x", "@/work/blog/x"});
    const std::string asked = "\nPerfect match for 4 directories.\nPlease choose one (<Enter> to abort): ";
    struct Case
    {
        std::vector<std::string> args;
        std::vector<Visit> visits;
        std::string cwd, out, err, go;
        int status;
    } cases[] = {
        // 4 × 4 against 1 × 4: four times the second.
        {{"--rank", "x"},
         {{"4", MINUTE, "@/b/x"}, {"1", MINUTE, "@/c/x"}},
         "",
         at("-> @/b/x (best of 4; qop --choose x to choose)\n"),
         "",
         at("cd @/b/x\n"),
         0},
        // 3 × 4 against 1 × 4: the chooser, in ranked order.
        {{"--rank", "-o", "x"},
         {{"3", MINUTE, "@/b/x"}, {"1", MINUTE, "@/c/x"}},
         "",
         at("1  @/b/x\n2  @/c/x\n3  @/a/x\n4  @/work/blog/x\n") + asked,
         "",
         "\n",
         1},
        // The only one visited, however long ago.
        {{"--rank", "x"},
         {{"1", 3 * WEEK, "@/c/x"}},
         "",
         at("-> @/c/x (best of 4; qop --choose x to choose)\n"),
         "",
         at("cd @/c/x\n"),
         0},
        // The only match below the current directory.
        {{"--rank", "x"},
         {},
         "@/work",
         at("-> @/work/blog/x (best of 4; qop --choose x to choose)\n"),
         "",
         at("cd @/work/blog/x\n"),
         0},
        // --choose: the chooser all the same, the winner on top.
        {{"--rank", "--choose", "-o", "x"},
         {{"4", MINUTE, "@/b/x"}, {"1", MINUTE, "@/c/x"}},
         "",
         at("1  @/b/x\n2  @/c/x\n3  @/a/x\n4  @/work/blog/x\n") + asked,
         "",
         "\n",
         1},
        // -od prints them all, the winner first.
        {{"--rank", "-od", "x"},
         {{"4", MINUTE, "@/b/x"}},
         "",
         at("@/b/x\n@/a/x\n@/c/x\n@/work/blog/x\n"),
         "",
         "\n",
         0},
        // -q: entered without a word.
        {{"--rank", "-q", "x"}, {{"4", MINUTE, "@/b/x"}}, "", "", "", at("cd @/b/x\n"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " in " + c.cwd);
        // The history is written anew for each case because a case that enters a directory is
        // itself recorded as a visit.
        history(c.visits);
        // Standard input is empty, so where the chooser opens it gets no answer: the run ends with
        // status 1 and an emptied script.
        RunResult r = run(c.args, "", c.cwd);
        // -o puts the "->" line on the error output.
        expectRun(r, c.out, c.err, c.status);
        // The script is not reset between cases. The -od row leaves it alone and finds the newline
        // written by the --choose row before it, so the order of these rows matters.
        EXPECT_EQ(go(), c.go);
    }
}

TEST_F(Ranking, WithRankingOffTheOrderIsTodays)
{
    // The scores are 9 × 4 = 36 for @/c/x, 5 × 4 = 20 for @/b/x and none for @/a/x, so a ranked
    // list would be the exact reverse of the path order expected below.
    history({{"9", MINUTE, "@/c/x"}, {"5", MINUTE, "@/b/x"}});
    const std::string list = at("1  @/a/x\n2  @/b/x\n3  @/c/x\n\n") +
                             "Perfect match for 3 directories.\nPlease choose one (<Enter> to abort): ";
    for (const char* value : {"", "0", "yes"}) {
        SCOPED_TRACE(value);
        // The empty string stands for an unset variable and has to come first, because the loop
        // never erases QOPRANK again. The value "yes" does not switch ranking on.
        if (*value) sb.env["QOPRANK"] = value;
        expectRun(run({"-od", "x"}), at("@/a/x\n@/b/x\n@/c/x\n"));
        expectRun(run({"-o", "x"}, "2\n"), list, at("-> @/b/x\n"));
        EXPECT_EQ(go(), at("cd @/b/x\n"));
    }
    sb.env["QOPRANK"] = "1";
    // The loop entered @/b/x three times. Even with those jumps counted it reaches (5 + 3) × 4 =
    // 32, still below the 36 of @/c/x, so the expected order holds.
    expectRun(run({"-od", "x"}), at("@/c/x\n@/b/x\n@/a/x\n"));
}

TEST_F(Ranking, VisitsAndJumpsAreCountedOnce)
{
    // The shell reports the jump qop made: counted once. Its next report is a visit of its own.
    expectRun(run({"lib"}), at("-> @/src/lib\n"));
    // This report is absorbed by the jump before it, so @/src/lib stands at 1 until the later
    // report makes it 2. @/b/x was reported twice with no jump and also gets 2. The relative path
    // is accepted without a message but adds no entry.
    expectRun(run({"--visit", "@/src/lib"}), "");
    expectRun(run({"--visit", "@/b/x"}), "");
    expectRun(run({"--visit", "@/b/x"}), "");
    expectRun(run({"--visit", "@/src/lib"}), "");
    expectRun(run({"--visit", "relative/x"}), "");
    // --forget merges the log into the history as it takes the entry out.
    expectRun(run({"--forget", "@/a/x"}), at("Qop: @/a/x is not in the visit history\n"), "", 1);
    // The merge took place although --forget failed for want of an entry. Entries with equal
    // counts are written in path order.
    EXPECT_EQ(historyShape(), at("2\tT\t@/b/x\n2\tT\t@/src/lib\n"));
    EXPECT_EQ(file("@/home/.history.qop.log"), "");
    expectRun(run({"--forget", "@/b/x"}), "");
    EXPECT_EQ(historyShape(), at("2\tT\t@/src/lib\n"));
    RunResult listed = run({"--history"});
    EXPECT_EQ(listed.status, 0);
    // Two visits within the hour score 2 × 4 = 8.00, printed before the plain count.
    EXPECT_NE(listed.out.find(at("      8.00     2.00  ")), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(at("  @/src/lib\n")), std::string::npos) << listed.out;
}

TEST_F(Ranking, AgingScalesCountsDownAndDropsTheGone)
{
    sb.env["QOPHISTORYMAX"] = "10";
    // The vanished directory still counts towards the total that decides the aging. Without its 5
    // the sum would be 13, three steps of 0.9 would do, and 8 would end at 5.83 instead of 4.25.
    history({{"8", HOUR, "@/a/x"}, {"4", HOUR, "@/b/x"}, {"5", HOUR, "@/gone"}, {"1", HOUR, "@/c/x"}});
    // Forgetting a path that has no entry fails, yet it makes qop rewrite the history, and that is
    // when the aging happens.
    expectRun(run({"--forget", "@/work/x"}), at("Qop: @/work/x is not in the visit history\n"), "", 1);
    // 18 × 0.9⁶ ≤ 10: 8 → 4.25, 4 → 2.13, 1 → 0.53 (dropped); @/gone is gone.
    EXPECT_EQ(historyShape(), at("4.25\tT\t@/a/x\n2.13\tT\t@/b/x\n"));
}

TEST_F(Ranking, ADamagedHistoryIsReadAndRepairedAtTheNextWrite)
{
    const long now = static_cast<long>(std::time(nullptr));
    const std::string t = std::to_string(now - HOUR);
    // Usable lines are those of @/a/x, @/c/x, @/work/x and the unfinished last one. Those of @/b/x
    // are dropped for a zero byte in the path, a negative count, a count that is no number and a
    // time that is none. 1e999 is too large for a double and is held to the limit of 1000. The
    // zero byte is appended as a string of length one, since inside a literal it would cut the
    // text short.
    std::string text = "garbage\n\x01\x02\xff\n" + std::string("3\t") + t + "\t" + at("@/a/x") + "\n" +
                       std::string("2\t") + t + "\t" + at("@/b/") + std::string(1, '\0') + "x\n" + "1e999\t" +
                       t + "\t" + at("@/c/x") + "\n" + "-4\t" + t + "\t" + at("@/b/x") + "\n" + "nan\t" + t +
                       "\t" + at("@/b/x") + "\n" + "7\tyesterday\t" + at("@/b/x") + "\n" + "2\t" + t + "\t" +
                       at("@/work/x") + "\n" + "5\t" + t + "\t" + at("@/src/lib");
    Sandbox::write(at("@/home/history.qop"), text);
    sb.env["QOPHISTORYMAX"] = "1000";
    RunResult listed = run({"--history"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    // Reading alone copes with the damage: @/c/x leads with its limited count, @/a/x follows, and
    // @/b/x ranks as never visited.
    expectRun(run({"--rank", "-od", "x"}), at("@/c/x\n@/a/x\n@/b/x\n"));
    // Taking out @/work/x forces the write. What remains adds up to 1000 + 5 + 3 = 1008, over the
    // limit, so a single step of 0.9 gives 900, 4.5 and 2.7.
    expectRun(run({"--forget", "@/work/x"}), "");
    // The huge count is held to the limit (and the history then aged); the rest of the damage is gone,
    // the line cut short kept.
    EXPECT_EQ(historyShape(), at("900\tT\t@/c/x\n4.5\tT\t@/src/lib\n2.7\tT\t@/a/x\n"));
}

TEST_F(Ranking, ImportReadsEachFormat)
{
    dirs({"@/new/one", "@/new/two", "@/banned/d", "@/excluded/d"});
    sb.env["QOPBAN"] = at("@/banned");
    sb.env["QOPEXCLUDE"] = at("@/excluded");
    const long now = static_cast<long>(std::time(nullptr));
    const std::string t = std::to_string(now - HOUR);
    struct Case
    {
        // An entry already in the history is merged by adding the counts: 2 + 3.5 = 5.5 for @/a/x.
        // Malformed lines get a message of their own and are not part of the skipped total, which
        // is the sum of gone, banned and excluded. Only directories new to the tree file are added
        // to it, so @/b/x is imported without being added. A count below 1 is raised, as 0.5
        // becomes 1 for @/c/x.
        std::string format, input, messages, history;
    } cases[] = {
        {"z",
         at("@/new/one|12|") + t + "\n" + "not an entry\n" + at("@/a/x|3.5|") + t + "\n" + at("@/gone|4|") +
             t + "\n" + at("@/banned/d|1|") + t + "\n" + at("@/new/two|x|") + t + "\n",
         "Qop: @/IN, line 2: not a z entry, skipped\nQop: @/IN, line 6: not a z entry, skipped\n"
         "Qop: Imported 1, merged 1, skipped 2 (1 gone, 1 banned, 0 excluded); 1 added to "
         "@/home/treedata.qop\n",
         "12\tT\t@/new/one\n5.5\tT\t@/a/x\n"},
        {"fasd", at("@/new/two|2|") + t + "\n" + at("@/excluded/d|9|") + t + "\n" + at("|3|") + t + "\n",
         "Qop: @/IN, line 3: not a fasd entry, skipped\n"
         "Qop: Imported 1, merged 0, skipped 1 (0 gone, 0 banned, 1 excluded); 1 added to "
         "@/home/treedata.qop\n",
         "2\tT\t@/a/x\n2\tT\t@/new/two\n"},
        {"autojump", "30.0\t" + at("@/new/one") + "\n" + "12\n" + "10.5\t" + at("@/b/x") + "\n",
         "Qop: @/IN, line 2: not an autojump entry, skipped\n"
         "Qop: Imported 2, merged 0, skipped 0 (0 gone, 0 banned, 0 excluded); 1 added to "
         "@/home/treedata.qop\n",
         "30\tT\t@/new/one\n10.5\tT\t@/b/x\n2\tT\t@/a/x\n"},
        {"zoxide",
         "  40.0 " + at("@/new/two") + "\n" + "   0.5 " + at("@/c/x") + "\n" + "forty " + at("@/a/x") + "\n",
         "Qop: @/IN, line 3: not a zoxide entry, skipped\n"
         "Qop: Imported 2, merged 0, skipped 0 (0 gone, 0 banned, 0 excluded); 1 added to "
         "@/home/treedata.qop\n",
         "40\tT\t@/new/two\n2\tT\t@/a/x\n1\tT\t@/c/x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // An import changes both the history and the tree file, so both are put back before each
        // case; otherwise @/new/one would no longer count as added the second time.
        history({{"2", HOUR, "@/a/x"}});
        tree({"@/a/x", "@/b/x", "@/c/x"});
        Sandbox::write(at("@/IN"), c.input);
        expectRun(run({"--import", c.format, "@/IN"}), at(c.messages));
        EXPECT_EQ(historyShape(), at(c.history));
    }
    // From standard input, with every line in the tree file already.
    history({});
    tree({"@/a/x", "@/b/x", "@/c/x"});
    // Without a file name the entries are read from standard input.
    expectRun(run({"--import", "autojump"}, "3\t" + at("@/b/x") + "\n"),
              at("Qop: Imported 1, merged 0, skipped 0 (0 gone, 0 banned, 0 excluded); 0 added to "
                 "@/home/treedata.qop\n"));
    EXPECT_EQ(historyShape(), at("3\tT\t@/b/x\n"));
    EXPECT_EQ(treeText(), at("@/a/x\n@/b/x\n@/c/x\n"));
}

TEST_F(Ranking, ImportWritesNothingWhenTheInputCannotBeRead)
{
    const std::string before = treeText();
    RunResult r = run({"--import", "z", "@/missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, at("Qop: error: Unable to read file @/missing: No such file or directory\n"));
    EXPECT_FALSE(Sandbox::exists(at("@/home/history.qop")));
    EXPECT_EQ(treeText(), before);
    // The file is missing here too, but the unknown format is what gets reported, with status 2
    // instead of the 1 for an unreadable file.
    r = run({"--import", "mcfly", "@/missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Qop: error: Unknown format mcfly for --import: z, autojump, fasd or zoxide\n");
}

} // namespace
