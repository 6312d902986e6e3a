// Queries of several words: every word but the last names the beginning of an earlier component, in
// order; near misses when nothing matches; what a search that finds nothing says.
#include "e2e.h"

namespace {

class Words : public E2eTest
{
  protected:
    void SetUp() override
    {
        sb.env["LC_ALL"] = "C.UTF-8";
        dirs({"@/w/acme-shop/src", "@/w/acme/api/src", "@/w/other/src", "@/w/Élan/café/src"});
        tree({"@/w/acme-shop/src", "@/w/acme/api/src", "@/w/other/src", "@/w/Élan/café/src",
              "@/w/acme/api/srcgen"});
    }

    static int found(const std::string& dump) { return dump.empty() ? 1 : 0; }
};

TEST_F(Words, EarlierWordsBeginEarlierComponentsInOrder)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string found;
    } cases[] = {
        {{"acme", "src"}, "@/w/acme-shop/src\n@/w/acme/api/src\n"},
        // Not side by side, but in order; the last word keeps its perfect class.
        {{"w", "api", "src"}, "@/w/acme/api/src\n"},
        {{"api", "acme", "src"}, ""},
        // The beginning of a component, not its inside; the last component is not an earlier one.
        {{"shop", "src"}, ""},
        {{"src", "src"}, ""},
        // Wildcards in earlier words, a wild last word, options between the words.
        {{"a?me-*", "src"}, "@/w/acme-shop/src\n"},
        {{"acme", "-i", "sr*"}, "@/w/acme-shop/src\n@/w/acme/api/src\n@/w/acme/api/srcgen\n"},
        {{"ACME", "+i", "src"}, ""},
        // A word with a '/' names components that follow each other.
        {{"acme/ap", "src"}, "@/w/acme/api/src\n"},
        {{"w/api", "src"}, ""},
        // Case and diacritics as for the last word.
        {{"élan", "src"}, "@/w/Élan/café/src\n"},
        {{"elan", "src"}, ""},
        {{"-I", "elan", "cafe", "src"}, "@/w/Élan/café/src\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-od"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expectRun(run(args), at(c.found), "", found(c.found));
    }
}

TEST_F(Words, OneMatchIsEnteredAndAliasesObeyTheWords)
{
    expectRun(run({"other", "src"}), at("-> @/w/other/src\n"));
    EXPECT_EQ(go(), at("cd @/w/other/src\n"));
    Sandbox::write(at("@/home/alias.qop"), at("sh @/w/acme-shop\n"));
    expectRun(run({"-od", "w", "sh"}), at("@/w/acme-shop\n"));
    expectRun(run({"-od", "other", "sh"}), "", "", 1);
}

} // namespace
