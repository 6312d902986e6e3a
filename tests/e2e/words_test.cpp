// Queries of several words: every word but the last names the beginning of an earlier component, in
// order; near misses when nothing matches; what a search that finds nothing says.
#include "e2e.h"

#include <chrono>
#include <filesystem>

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

class NearMiss : public E2eTest
{
  protected:
    void SetUp() override
    {
        sb.env["LC_ALL"] = "C.UTF-8";
        const std::vector<std::string> names = {"@/n/webshop",
                                                "@/n/myshop",
                                                "@/n/parser",
                                                "@/n/R\xC3\xA9sum\xC3\xA9",
                                                "@/n/lexer",
                                                "@/n/alexrun",
                                                "@/n/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
        for (const std::string& n : names)
            dirs({n});
        tree(names);
    }

    static std::string note(const std::string& word, const std::string& what)
    {
        return "Qop: no name begins with " + word + "; " + what + ":\n";
    }
};

TEST_F(NearMiss, TriedInOrderWhenNothingMatches)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"webs"}, "-> @/n/webshop\n"}, // a match is no near miss
        {{"ebsho"}, note("ebsho", "1 name holds it") + "-> @/n/webshop\n"},
        {{"resume"},
         note("resume", "1 name holds it with case and accents ignored") + "-> @/n/R\xC3\xA9sum\xC3\xA9\n"},
        {{"parsr"}, note("parsr", "1 name is one letter away") + "-> @/n/parser\n"},
        {{"pasrer"}, note("pasrer", "1 name is one letter away") + "-> @/n/parser\n"},
        {{"parsxr"}, note("parsxr", "1 name is one letter away") + "-> @/n/parser\n"},
        {{"r\xC3\xA9sumo"},
         note("r\xC3\xA9sumo", "1 name is one letter away") + "-> @/n/R\xC3\xA9sum\xC3\xA9\n"},
        // By characters: one character of three bytes is one letter.
        {{"\xE6\x97\xA5\xE8\xAA\x9E"},
         note("\xE6\x97\xA5\xE8\xAA\x9E", "1 name is one letter away") +
             "-> @/n/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
        // The name inside another wins over one letter away (lexer).
        {{"lexr"}, note("lexr", "1 name holds it") + "-> @/n/alexrun\n"},
        // Earlier words still hold.
        {{"n", "parsr"}, note("parsr", "1 name is one letter away") + "-> @/n/parser\n"},
        {{"zz", "parsr"}, noMatch("zz parsr")},
        {{"pzrsxr"}, noMatch("pzrsxr")},
        // Marks alone fold to nothing: folded, they would lie inside every name.
        {{"\xCC\x81\xCC\x80"}, noMatch("\xCC\x81\xCC\x80")},
        // Kept back, but named.
        {{"-X", "parsr"}, noMatch("parsr") + "Qop: Did you mean @/n/parser? (-X keeps near misses back)\n"},
        {{"--exact", "shop"},
         noMatch("shop") + "Qop: Did you mean @/n/myshop or 1 more? (-X keeps near misses back)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out, at(c.out));
        EXPECT_EQ(r.err, "");
    }
    // Several go to the chooser, as wild matches.
    expectRun(run({"-o", "sh?p"}, "\n"),
              at("1  @/n/myshop\n2  @/n/webshop\n\nWild match for 2 directories.\nPlease choose one (<Enter> "
                 "to abort): "),
              note("sh?p", "2 names hold it"), 1);
    // A dump prints near misses as any matches, without a word about them.
    expectRun(run({"-od", "shop"}), at("@/n/myshop\n@/n/webshop\n"));
}

TEST_F(NearMiss, TheReportNamesWhatWasSearchedAndTheNextStep)
{
    dirs({"@/here/newproj"});
    const std::string searched = "Qop: Searched 7 lines in " + at("@/home/treedata.qop");
    // A name whose first component is a directory here.
    expectRun(run({"newproj/zz"}, "", "@/here"),
              "Qop: No directory found matching newproj/zz\n" + searched +
                  "; the tree file was scanned less than a minute ago.\nQop: ./newproj is here: qop -a in it "
                  "adds it "
                  "to the tree file.\n",
              "", 1);
    // Only an index older than a day is worth a rescan.
    std::filesystem::last_write_time(at("@/home/treedata.qop"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(73));
    expectRun(run({"zzzz"}),
              "Qop: No directory found matching zzzz\n" + searched +
                  "; the tree file was scanned 3 days ago.\nQop: The last scan is over a day old: qop -s "
                  "rescans the disk.\n",
              "", 1);
}

} // namespace

namespace {

// Completion offers what the query ending in the completed word then finds: the same earlier words,
// near misses only when nothing matches and never under -X, the same bans.
class Completion : public E2eTest
{
  protected:
    void SetUp() override
    {
        sb.env["LC_ALL"] = "C.UTF-8";
        const std::vector<std::string> lines = {
            "@/w/acme-shop", "@/w/acme-shop/src",       "@/w/acme/api/src", "@/w/acme/api/srcgen",
            "@/w/other/src", "@/w/Élan/café",           "@/n/webshop",      "@/n/myshop",
            "@/n/parser",    "@/n/R\xC3\xA9sum\xC3\xA9"};
        for (const std::string& l : lines)
            dirs({l});
        tree(lines);
    }
};

TEST_F(Completion, OffersWhatTheQueryThenFinds)
{
    struct Case
    {
        std::vector<std::string> args; // the word, then the words typed before it
        std::string out;
    } cases[] = {
        {{"sr"}, "src\nsrcgen\n"},
        {{"sr", "other"}, "src\n"},
        {{"sr", "w", "api"}, "src\nsrcgen\n"},
        {{"sr", "api", "acme"}, ""}, // out of order, and no near miss either
        {{"ap", "other"}, ""},
        {{"s?c", "a?me-*"}, "src\n"},
        {{"caf", "-I", "elan"}, "caf\xC3\xA9\n"},
        {{"caf", "elan"}, ""},
        {{"api/sr", "acme"}, "api/src\napi/srcgen\n"},
        {{"api/sr", "other"}, ""},
        // Near misses, of the first kind that finds any.
        {{"shop"}, "acme-shop\nmyshop\nwebshop\n"},
        {{"shop", "n"}, "myshop\nwebshop\n"},
        {{"resume"}, "R\xC3\xA9sum\xC3\xA9\n"},
        {{"parsr"}, "parser\n"},
        {{"n/parsr"}, "n/parser\n"},
        {{"parsr", "w"}, ""},
        {{"parsr", "-X"}, ""},
        {{"shop", "--exact"}, ""},
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args{"--complete"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        expectRun(r, c.out);
        // Each name offered, typed after the same words, finds a directory.
        std::string rest = r.out;
        for (std::size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
            std::vector<std::string> query{"-od"};
            query.insert(query.end(), c.args.begin() + 1, c.args.end());
            query.push_back(rest.substr(0, nl));
            const RunResult q = run(query);
            EXPECT_EQ(q.status, 0) << rest.substr(0, nl);
            EXPECT_NE(q.out, "") << rest.substr(0, nl);
        }
    };
    for (const Case& c : cases)
        check(c);
    // A banned directory is no near miss.
    sb.env["QOPBAN"] = at("@/n/webshop");
    check({{"shop"}, "acme-shop\nmyshop\n"});
    sb.env["QOPFILTER"] = "/w/";
    check({{"shop"}, "acme-shop\n"});
}

} // namespace
