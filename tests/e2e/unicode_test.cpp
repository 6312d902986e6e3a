// Names beyond ASCII in a UTF-8 locale: case, diacritics, one character per ?, both normal forms, bytes
// that are no UTF-8, the ban and filter lists; and the code pages as before elsewhere.
#include "e2e.h"

namespace {

// Résumé composed, café decomposed (as some file syncs write it), a name that is no UTF-8 at all.
const std::vector<std::string> NAMES = {
    "@/docs/R\xC3\xA9sum\xC3\xA9",
    "@/x/\xC3\x89"
    "COLE",
    "@/y/cafe\xCC\x81",
    "@/z/na\xC3\xAFve",
    "@/bad/caf\xE9",
    "@/t/X",
    "@/t/x",
    "@/g/\xCE\xA9mega",
};

class Utf8Names : public E2eTest
{
  protected:
    void SetUp() override
    {
        for (const std::string& n : NAMES)
            Sandbox::mkdirs(at(n));
        tree(NAMES);
        sb.env["LC_ALL"] = "C.UTF-8";
    }
};

TEST_F(Utf8Names, FoundAsTypedAndPrintedAsOnDisk)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        {{"R\xC3\x89SUM\xC3\x89"}, "@/docs/R\xC3\xA9sum\xC3\xA9\n"},
        {{"\xC3\xA9"
          "cole"},
         "@/x/\xC3\x89"
         "COLE\n"},
        {{"+i", "\xC3\xA9"
                "cole"},
         ""},
        {{"-I", "resume"}, "@/docs/R\xC3\xA9sum\xC3\xA9\n"},
        {{"resume"}, ""},
        {{"-I", "naive"}, "@/z/na\xC3\xAFve\n"},
        {{"r?sum?"}, "@/docs/R\xC3\xA9sum\xC3\xA9\n"},
        {{"\xCF\x89mega"}, "@/g/\xCE\xA9mega\n"},
        {{"[\xCE\xB1-\xCF\x89]*"}, "@/g/\xCE\xA9mega\n"},
        // Typed composed, found decomposed, printed with the bytes on disk.
        {{"caf\xC3\xA9"}, "@/y/cafe\xCC\x81\n"},
        {{"-I", "cafe"}, "@/y/cafe\xCC\x81\n"},
        // A name that is no UTF-8 is matched byte by byte.
        {{"caf\xE9"}, "@/bad/caf\xE9\n"},
        {{"bad/caf?"}, "@/bad/caf\xE9\n"},
        // Leading components fold too.
        {{"DOCS/r\xC3\xA9s"}, "@/docs/R\xC3\xA9sum\xC3\xA9\n"},
        // X and x are two directories: both are offered.
        {{"t/x"}, "@/t/X\n@/t/x\n"},
    };
    // -od prints the matches alone: nothing when there are none, and the run fails then.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"-od", "-X"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run(args);
        EXPECT_EQ(r.out, at(c.found));
        EXPECT_EQ(r.status, c.found.empty() ? 1 : 0);
    }
}

TEST_F(Utf8Names, TheGoScriptCarriesTheBytesOnDisk)
{
    RunResult r = run({"caf\xC3\xA9"});
    EXPECT_EQ(r.out, at("-> @/y/cafe\xCC\x81\n"));
    EXPECT_EQ(go(), at("cd @/y/cafe\xCC\x81\n"));
}

TEST_F(Utf8Names, BanAndFilterListsFold)
{
    sb.env["QOPBAN"] = at("@/X/\xC3\xA9"
                          "cole");
    expectRun(run({"-od", "\xC3\xA9"
                          "cole"}),
              "", "", 1);
    sb.env.erase("QOPBAN");
    sb.env["QOPFILTER"] = "DOCS";
    expectRun(run({"-od", "-I", "r?sum?"}), at("@/docs/R\xC3\xA9sum\xC3\xA9\n"));
    sb.env["QOPFILTER"] = "nowhere";
    expectRun(run({"-od", "-I", "resume"}), "", "", 1);
}

TEST_F(Utf8Names, CodePagesAsBefore)
{
    // Under C the names are bytes of code page 437: -I folds none of them, ? is one byte.
    sb.env["LC_ALL"] = "C";
    expectRun(run({"-od", "-I", "resume"}), "", "", 1);
    expectRun(run({"-od", "r?sum?"}), "", "", 1);
    expectRun(run({"-od", "r??sum??"}), at("@/docs/R\xC3\xA9sum\xC3\xA9\n"));
    // QOPCODEPAGE still wins over the locale, both ways.
    sb.env["QOPCODEPAGE"] = "65001";
    expectRun(run({"-od", "-I", "resume"}), at("@/docs/R\xC3\xA9sum\xC3\xA9\n"));
    sb.env["LC_ALL"] = "C.UTF-8";
    sb.env["QOPCODEPAGE"] = "1252";
    expectRun(run({"-od", "-I", "resume"}), "", "", 1);
}

} // namespace
