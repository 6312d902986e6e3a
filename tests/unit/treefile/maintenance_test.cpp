#include "treefile/maintenance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Maintenance, ARemovalThatWentPartOfTheWayKeepsWhatIsLeft)
{
    const std::vector<std::string> before = {"/x",    "/t",   "/t/a",   "/t/a/b", "/t/a/b/c",
                                             "/t/ab", "/t/m", "/t/m/n", "/tt"};
    struct
    {
        std::vector<LeftDirectory> left;
        std::vector<std::string> after;
    } cases[] = {
        {{}, {"/x", "/tt"}},
        {{{"/t", false}}, {"/x", "/t", "/tt"}},
        // Left whole: all below it stays, whatever the walk saw of it.
        {{{"/t", true}}, before},
        {{{"/t/m", true}, {"/t", false}}, {"/x", "/t", "/t/m", "/t/m/n", "/tt"}},
        // Entered: only what is listed as left too stays; "/t/ab" is not below "/t/a".
        {{{"/t/a/b", true}, {"/t/a", false}, {"/t", false}},
         {"/x", "/t", "/t/a", "/t/a/b", "/t/a/b/c", "/tt"}},
        {{{"/t/a", false}, {"/t", false}}, {"/x", "/t", "/t/a", "/tt"}},
    };
    for (const auto& c : cases) {
        PathList set;
        set.array = before;
        rmDirFromList("/t", set, c.left);
        EXPECT_EQ(set.array, c.after) << testing::PrintToString(c.after);
    }
}

} // namespace
