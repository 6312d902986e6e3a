// The earlier words of a query: beginnings of directory components, in order.
#include "match/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LeadingWords, MatchComponentsBeforeTheLastInOrder)
{
    struct Row
    {
        std::vector<std::string> words;
        const char* path;
        bool match;
        bool ignoreDiacritics = false;
    } rows[] = {
        {{}, "/a/b", true},
        {{"ac"}, "/w/acme/src", true},
        {{"ac"}, "/w/ACME/src", true},
        {{"ac"}, "/w/src/acme", false}, // the last component is no earlier one
        {{"me"}, "/w/acme/src", false}, // a beginning, not an inside
        {{"w", "ac"}, "/w/x/acme/src", true},
        {{"ac", "w"}, "/w/x/acme/src", false},
        {{"ac", "ac"}, "/w/acme/src", false}, // one component serves one word
        {{"ac", "ac"}, "/acme/w/acme/src", true},
        {{"a?m*"}, "//w//acme//src", true},       // wildcards; empty components skipped
        {{"w/ac"}, "/w/acme/src", true},          // parts follow each other
        {{"w/ac"}, "/w/x/acme/src", false},       //   side by side only
        {{"w/ac"}, "/w/x/w/acme/src", true},      //   tried again further on
        {{"x", "w/ac"}, "/w/x/w/acme/src", true}, //   after the earlier word
        {{"\xC3\xA9la"}, "/w/\xC3\x89lan/src", true},
        {{"ela"}, "/w/\xC3\x89lan/src", false},
        {{"ela"}, "/w/\xC3\x89lan/src", true, true},
        {{"\xC3\xA9la"}, "/w/elan/src", true, true},
        {{"\xC3\xA9la"}, "/w/elan/src", false},
        {{"ac"}, "acme", false},
    };
    for (const Row& r : rows) {
        const LeadingWords words(r.words, true, r.ignoreDiacritics, 65001);
        EXPECT_EQ(words.matchPath(r.path), r.match) << testing::PrintToString(r.words) << " " << r.path;
    }
}

} // namespace
