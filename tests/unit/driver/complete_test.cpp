// Tab completion offers what a search or an alias lookup would take for the completed word.
#include "driver/complete.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;

TEST(Complete, OffersWhatTheSearchAndTheAliasLookupTake)
{
    const std::string longAlias(300, 'm');
    struct Case
    {
        const char* what;
        std::string word, aliases;
        Words want;
    } cases[] = {
        {"an alias and a directory", "mi", "milan /d\n", {"milan", "mildew"}},
        {"blanks before an alias are skipped", "mi", "  milan /d\n", {"milan", "mildew"}},
        {"an alias without a directory is none", "mi", "milan\nmilo   \n", {"mildew"}},
        {"an alias ends at a NUL", "mi", "mi\0lan /d\nmilo\0 /d\n"s, {"mildew"}},
        // Any bytes behind a UTF-16 mark: the lookup reads none of them.
        {"an alias file in UTF-16 is refused", "mi", "\xFF\xFEmilan /d\n", {"mildew"}},
        {"an alias is cut where the lookup cuts it", "mm", longAlias + " /d\n", {longAlias.substr(0, 255)}},
        {"a word ending in a slash completes what lies below", "mildew/", "", {"mildew/x", "mildew/y"}},
        {"below, aliases do not count", "mildew/", "mildew/x /d\n", {"mildew/x", "mildew/y"}},
    };
    Sandbox box;
    const std::span<const char* const> earlier; // no options, no earlier words
    unsetenv("QOPBAN");
    unsetenv("QOPFILTER");
    for (const Case& c : cases) {
        Files f;
        f.treefile = box.path("tree.qop");
        f.aliasfile = box.path("alias.qop");
        Sandbox::write(f.treefile, "/a/mildew\n/a/mildew/x\n/a/mildew/y/\n");
        Sandbox::write(f.aliasfile, c.aliases);
        EXPECT_EQ(completions(c.word, earlier, f), c.want) << c.what;
    }
}

} // namespace
