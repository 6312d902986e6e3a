// The directory stack: ring arithmetic of add, push and pop, and how a stack file is read and written.
#include "stack/stack.h"

#include "support/sandbox.h"

#include "support/stacks.h"

#include <gtest/gtest.h>

namespace {

// Gives each test its own sandbox with one stack file. read and written share that path, so
// whatever an earlier call left on disk is what a later one meets.
class StackFile : public ::testing::Test
{
  protected:
    StackFile() { Sandbox::mkdirs(sandbox.path("data")); }

    // Declared before file, whose initializer calls sandbox.path; members are initialised in this
    // order.
    Sandbox sandbox;
    std::string file = sandbox.path("data/stack.qop");

    // Reads content (or no file at all) into a stack of maxsize; err receives the error output.
    QopStack read(const std::optional<std::string>& content, int32_t maxsize, std::string* err = nullptr)
    {
        // With nullopt the disk is left alone: the read meets a missing file in a fresh sandbox,
        // or else the file an earlier read or write left there.
        if (content) Sandbox::write(file, *content);
        QopStack s(maxsize);
        testing::internal::CaptureStderr();
        readStackFile(s, file);
        std::string e = testing::internal::GetCapturedStderr();
        // A caller that passes no err claims the read is silent, so a test expecting a message has
        // to pass one.
        if (err)
            *err = e;
        else
            EXPECT_EQ(e, "");
        return s;
    }
    // The stack comes by value, so whatever the write does to it stays out of the caller's copy.
    // The result is the file's text, or nullopt if there is no file.
    std::optional<std::string> written(QopStack s)
    {
        writeStackFile(s, file);
        return Sandbox::read(file);
    }
};

// A missing file is no error but an empty stack with both positions at -1. Three additions move
// both to 0, 1 and 2, which gives the header "2 2" above the entries in slot order.
TEST_F(StackFile, ThreeChangesFromNoFile)
{
    QopStack s = read(std::nullopt, 10);
    EXPECT_EQ(s.lastadded, -1);
    EXPECT_EQ(s.current, -1);
    EXPECT_EQ(s.size(), 0u);
    for (const char* d : {"/A", "/B", "/C"})
        addToStack(s, d);
    EXPECT_EQ(written(s), "2 2\n/A\n/B\n/C\n");
}

// The file starts with lastadded and current, followed by one entry per line. A failed parse gives
// -1, -1 and no entries, whereas valid numbers without entries give 0 and 0. Positions are
// corrected at the top end and not below: "2 2" with two entries kept becomes 0 and 0, while "-5
// -7" stays.
TEST_F(StackFile, ReadingQuirks)
{
    struct Case
    {
        const char* name;
        // A std::string, so that the NUL case can carry its explicit length of 11 bytes; a plain
        // literal would end at the NUL.
        std::string content;
        int32_t maxsize;
        int32_t lastadded, current;
        std::vector<std::string> dir;
        std::string err;
    } cases[] = {
        {"plain", "2 1\n/A\n/B\n/C\n", 10, 2, 1, {"/A", "/B", "/C"}, ""},
        {"only maxsize entries are read, positions beyond them become 0",
         "2 2\n/A\n/B\n/C\n",
         2,
         0,
         0,
         {"/A", "/B"},
         ""},
        {"empty lines and CRs", "1 0\r\n\r\n/A\r\n\n/B\n", 10, 1, 0, {"/A", "/B"}, ""},
        {"the rest of line 1 is the first line", "1 0 /X\n/A\n", 10, 1, 0, {" /X", "/A"}, ""},
        {"numbers on separate lines", "\t1\n\n 0\n/A\n/B", 10, 1, 0, {"/A", "/B"}, ""},
        {"a letter instead of numbers", "x 1\n/A\n", 10, -1, -1, {}, "Qop: error: Error parsing stack\n"},
        {"one number", "1\n", 10, -1, -1, {}, "Qop: error: Error parsing stack\n"},
        {"empty file", "", 10, -1, -1, {}, "Qop: error: Error parsing stack\n"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "0 0\n/A\n",
         10,
         -1,
         -1,
         {},
         "Qop: error: Error parsing stack\n"},
        {"numbers and no entries", "5 5\n", 10, 0, 0, {}, ""},
        {"numbers below -1 stay", "-5 -7\n/A\n/B\n", 10, -5, -7, {"/A", "/B"}, ""},
        {"a NUL ends the entry, not the line", std::string("0 0\n\0/A\n/B\n", 11), 10, 0, 0, {"", "/B"}, ""},
    };
    for (const Case& c : cases) {
        // Passing err keeps read from failing the test on the cases that are meant to report a
        // parse error.
        std::string err;
        QopStack s = read(c.content, c.maxsize, &err);
        EXPECT_EQ(s.lastadded, c.lastadded) << c.name;
        EXPECT_EQ(s.current, c.current) << c.name;
        EXPECT_EQ(s.dir, c.dir) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
}

// A maxsize of 0 turns the stack off: the two entries in the file are not loaded, and after an
// addition the write still leaves the file's bytes as they were.
TEST_F(StackFile, ATurnedOffStackReadsAndWritesNothing)
{
    const std::string content = "1 1\n/A\n/B\n";
    QopStack s = read(content, 0);
    EXPECT_EQ(s.lastadded, -1);
    EXPECT_EQ(s.size(), 0u);
    addToStack(s, "/C");
    EXPECT_EQ(written(s), content);
}

// The read gives up at "garbage" and keeps none of the lines after it. The write then replaces the
// whole file, so /A does not come back and /B takes slot 0.
TEST_F(StackFile, AStackParsedAfreshIsWrittenAfresh)
{
    std::string err;
    QopStack s = read(std::string("garbage\n/A\n"), 10, &err);
    EXPECT_EQ(err, "Qop: error: Error parsing stack\n");
    addToStack(s, "/B");
    EXPECT_EQ(written(s), "0 0\n/B\n");
}

// With a maximum of 2, /C is not read and both positions, 2, fall outside the entries and become
// 0. The write drops /C from the file even though nothing was changed in between.
TEST_F(StackFile, AShrunkMaximumWritesNoMoreEntries)
{
    QopStack s = read(std::string("2 2\n/A\n/B\n/C\n"), 2);
    EXPECT_EQ(written(s), "0 0\n/A\n/B\n");
}

// An addition goes to the slot after lastadded. It extends the ring when lastadded is at the last
// entry and there is room, wraps to 0 when the ring is full, and otherwise overwrites. With 3
// entries and a maximum of 10, lastadded 0 therefore overwrites slot 1, while lastadded 2 appends
// slot 3. A position below -1 appends at the end: -5 with one entry gives slot 1.
TEST(StackRing, AddAtTheRingsEnd)
{
    struct Case
    {
        const char* name;
        QopStack before;
        int32_t lastadded;
        std::vector<std::string> dir;
    } cases[] = {
        {"grows", stackOf(10, 1, 0, {"/A", "/B"}), 2, {"/A", "/B", "/D"}},
        {"full ring overwrites the oldest", stackOf(3, 2, 2, {"/A", "/B", "/C"}), 0, {"/D", "/B", "/C"}},
        {"full ring in the middle", stackOf(3, 0, 1, {"/D", "/B", "/C"}), 1, {"/D", "/D", "/C"}},
        {"full ring at its last slot", stackOf(3, 1, 1, {"/A", "/B", "/C"}), 2, {"/A", "/B", "/D"}},
        {"raised maximum goes on overwriting", stackOf(10, 0, 0, {"/D", "/B", "/C"}), 1, {"/D", "/D", "/C"}},
        {"raised maximum grows at the end",
         stackOf(10, 2, 0, {"/D", "/B", "/C"}),
         3,
         {"/D", "/B", "/C", "/D"}},
        {"never written", stackOf(10, -1, -1, {}), 0, {"/D"}},
        {"numbers but no entries leave no hole", stackOf(10, 0, 0, {}), 0, {"/D"}},
        {"position below -1", stackOf(10, -5, -7, {"/A"}), 1, {"/A", "/D"}},
    };
    for (Case& c : cases) {
        addToStack(c.before, "/D");
        EXPECT_EQ(c.before.lastadded, c.lastadded) << c.name;
        // The new entry becomes current wherever current stood before: in the first case it moves
        // from 0 to 2.
        EXPECT_EQ(c.before.current, c.lastadded) << c.name;
        EXPECT_EQ(c.before.dir, c.dir) << c.name;
    }
}

// Push steps back and pop steps forward, modulo the number of entries. Five back from slot 2 is
// -3, which is slot 0 of 3; four forward is 6, also slot 0. The positions -1 and -7 both act as
// slot 2, so one step back gives slot 1.
TEST(StackRing, PushAndPopStepRoundTheRing)
{
    struct Case
    {
        bool push;
        long count;
        int32_t current;                  // before
        std::optional<std::string> entry; // given
        int32_t after;
    } cases[] = {
        {true, 1, 2, "/B", 1},  {true, 1, 1, "/A", 0},  {true, 1, 0, "/C", 2},   {false, 1, 2, "/A", 0},
        {false, 1, 0, "/B", 1}, {true, 5, 2, "/A", 0},  {false, 4, 2, "/A", 0},  {true, 3, 1, "/B", 1},
        {false, 0, 1, "/B", 1}, {true, 1, -1, "/B", 1}, {false, 1, -1, "/A", 0}, {false, 0, -1, "/C", 2},
        {true, 1, -7, "/B", 1},
    };
    for (const Case& c : cases) {
        // The maximum of 10 is larger than the 3 entries, so the cases also show that steps wrap
        // at the entries present and not at maxsize.
        QopStack s = stackOf(10, 2, c.current, {"/A", "/B", "/C"});
        std::optional<std::string> got =
            c.push ? stepBackInStack(s, c.count) : stepForwardInStack(s, c.count);
        EXPECT_EQ(got, c.entry) << c.push << c.count << " from " << c.current;
        EXPECT_EQ(s.current, c.after) << c.push << c.count << " from " << c.current;
    }
}

// Three stacks that cannot be stepped through: one without entries, one with 3 entries for a
// maximum of 2, and one turned off by a maximum of 0. Each step must give nullopt and leave
// current alone.
TEST(StackRing, EmptyOrInconsistentStacksGiveNothing)
{
    // Taken by value because the elements of an initializer list are const, while a step changes
    // its stack.
    for (QopStack s :
         {stackOf(10, -1, -1, {}), stackOf(2, 0, 1, {"/A", "/B", "/C"}), stackOf(0, 0, 0, {"/A"})}) {
        const int32_t current = s.current;
        EXPECT_EQ(stepBackInStack(s, 1), std::nullopt);
        EXPECT_EQ(stepForwardInStack(s, 1), std::nullopt);
        EXPECT_EQ(s.current, current);
    }
}

TEST_F(StackFile, TwoRunsWritingInTurnKeepEachOthersChanges)
{
    // Each case: two runs read the same file; the first changes its stack and writes; then the second
    // does, and must keep what the first wrote.
    struct Case
    {
        const char* name;
        // Lambdas that capture nothing convert to plain function pointers, so each run's change
        // can sit in the table.
        void (*first)(QopStack&);
        void (*second)(QopStack&);
        std::string after;
    } cases[] = {
        {"two additions", [](QopStack& s) { addToStack(s, "/C"); }, [](QopStack& s) { addToStack(s, "/D"); },
         "3 3\n/A\n/B\n/C\n/D\n"},
        {"an addition, then a step back to /A", [](QopStack& s) { addToStack(s, "/C"); },
         [](QopStack& s) { stepBackInStack(s, 1); }, "2 0\n/A\n/B\n/C\n"},
        {"a step, then an addition", [](QopStack& s) { stepBackInStack(s, 1); },
         [](QopStack& s) { addToStack(s, "/C"); }, "2 2\n/A\n/B\n/C\n"},
        {"a full ring", [](QopStack& s) { addToStack(s, "/C"); }, [](QopStack& s) { addToStack(s, "/D"); },
         "0 0\n/D\n/B\n/C\n"},
    };
    for (const Case& c : cases) {
        // A maximum of 3 makes the first run's /C fill the ring, so that the second run's addition
        // has to wrap.
        const int32_t max = std::string(c.name) == "a full ring" ? 3 : 10;
        QopStack one = read(std::string("1 1\n/A\n/B\n"), max);
        // Has to come before the first write: nullopt leaves the file alone, so both runs start
        // from "1 1" with /A and /B.
        QopStack two = read(std::nullopt, max);
        c.first(one);
        writeStackFile(one, file);
        c.second(two);
        // The write has to carry over the change itself, not the stale stack. In its own memory
        // the second run put /D in slot 2, but the file has /C there by now, so /D goes to slot 3,
        // or to slot 0 in the ring of 3. In the step case the file ends with "2 0": lastadded from
        // the first run, current from the second.
        writeStackFile(two, file);
        EXPECT_EQ(Sandbox::read(file), c.after) << c.name;
        // The second run's stack is now the file's.
        EXPECT_EQ(written(two), c.after) << c.name;
    }
}

// In the full ring of 4 with lastadded 1 the oldest entry is slot 2, so the order is /A, /G, /C,
// /D. Without /G, /D is slot 2 and becomes lastadded, and current moves from /G to the older /A,
// slot 0. If nothing older is left, current wraps to the newest; if nothing is left at all, both
// become -1.
TEST(StackRing, ADroppedDirectoryGoesWithWhatLayBelowIt)
{
    // The ring is laid out oldest first; lastadded and current stay on their entries, or move to the
    // next older one left when theirs goes.
    struct Case
    {
        const char* name;
        QopStack before;
        int32_t lastadded, current;
        std::vector<std::string> dir;
    } cases[] = {
        {"in the middle", stackOf(10, 2, 2, {"/A", "/G", "/C"}), 1, 1, {"/A", "/C"}},
        {"every copy and what lies below", stackOf(10, 3, 0, {"/G", "/G/x", "/Gx", "/G"}), 0, 0, {"/Gx"}},
        {"current on it goes to the older one", stackOf(10, 2, 1, {"/A", "/G", "/C"}), 1, 0, {"/A", "/C"}},
        {"the oldest under current wraps to the newest",
         stackOf(10, 2, 0, {"/G", "/B", "/C"}),
         1,
         1,
         {"/B", "/C"}},
        {"a full ring is laid out from its oldest",
         stackOf(4, 1, 3, {"/C", "/D", "/A", "/G"}),
         2,
         0,
         {"/A", "/C", "/D"}},
        {"the newest of a full ring", stackOf(3, 0, 2, {"/G", "/A", "/B"}), 1, 1, {"/A", "/B"}},
        {"nothing matches", stackOf(3, 0, 2, {"/C", "/A", "/B"}), 0, 2, {"/C", "/A", "/B"}},
        {"all of it", stackOf(10, 1, 0, {"/G", "/G/y"}), -1, -1, {}},
    };
    for (Case& c : cases) {
        // Starts equal to current, so the last check below can show that a drop moves both by the
        // same rule.
        c.before.currentWhenRead = c.before.current;
        // The match respects the path boundary: /G and /G/x go, /Gx stays. If nothing matches, the
        // ring is not laid out anew either.
        dropFromStack(c.before, "/G");
        EXPECT_EQ(c.before.dir, c.dir) << c.name;
        EXPECT_EQ(c.before.lastadded, c.lastadded) << c.name;
        EXPECT_EQ(c.before.current, c.current) << c.name;
        EXPECT_EQ(c.before.currentWhenRead, c.current) << c.name;
    }
}

// The first run writes /A, /G, /B, /C with both positions at 3. The second run never saw /C, yet
// its write must take /G out of that newer list and keep /C. Current stays on /C, now slot 2,
// since the second run made no step of its own.
TEST_F(StackFile, ADropOutlivesAnotherRunsWrite)
{
    QopStack one = read(std::string("2 1\n/A\n/G\n/B\n"), 10);
    QopStack two = read(std::nullopt, 10);
    addToStack(one, "/C");
    writeStackFile(one, file);
    dropFromStack(two, "/G");
    writeStackFile(two, file);
    EXPECT_EQ(Sandbox::read(file), "2 2\n/A\n/B\n/C\n");
}

// The list starts at the slot after lastadded and wraps: with 10 entries and lastadded 3 it runs
// from 4 to 9, then from 0 to 3. If lastadded is the last slot, that start is slot 0.
TEST(StackOrder, ShownFromTheOldestToTheNewest)
{
    struct Case
    {
        QopStack stack;
        std::vector<std::size_t> order;
    } cases[] = {
        {stackOf(10, 2, 1, {"A", "B", "C"}), {0, 1, 2}},
        {stackOf(3, 0, 0, {"D", "B", "C"}), {1, 2, 0}},
        {stackOf(3, 2, 2, {"A", "B", "C"}), {0, 1, 2}},
        {stackOf(10, 3, 3, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}),
         {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},
        {stackOf(3, -1, -1, {"A", "B", "C"}), {0, 1, 2}}, // a hand-made file: no wrap assumed
    };
    for (const Case& c : cases)
        EXPECT_EQ(stackDisplayOrder(c.stack), c.order);
}

// A choice counts from 1 in display order and gives back the slot. Here the order starts at slot
// 4, so 1 is slot 4 and 10 is slot 3.
TEST(StackOrder, AChoiceBecomesCurrent)
{
    QopStack full = stackOf(10, 3, 0, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(stackChoice(full, 10), 3); // the bottom entry is the newest
    EXPECT_EQ(full.current, 3);
    EXPECT_EQ(stackChoice(full, 1), 4);
    EXPECT_EQ(full.current, 4);
    // Just below and just above the range 1 to 10: the answer is -1, and current keeps the slot of
    // the last valid choice.
    for (int r : {0, -1, 11}) {
        EXPECT_EQ(stackChoice(full, r), -1);
        EXPECT_EQ(full.current, 4);
    }
    // A ring that has not wrapped: choice 3 is simply slot 2.
    QopStack three = stackOf(5, 2, 1, {"A", "B", "C"});
    EXPECT_EQ(stackChoice(three, 3), 2);
    EXPECT_EQ(three.current, 2);
}

} // namespace
