// The tree browser's key tables: a key bound twice (for a second help line) must do the same both times,
// and every key named on a help line has a name of its own.
#include "browser/keymap.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

void expectConsistent(const std::vector<BrowserBinding>& table)
{
    std::map<int, BrowserEffect (*)(BrowserState&)> action;
    for (const BrowserBinding& b : table) {
        std::vector<int> keys = b.keys;
        keys.insert(keys.end(), b.aliases.begin(), b.aliases.end());
        for (int k : keys) {
            auto [it, fresh] = action.emplace(k, b.action);
            EXPECT_TRUE(fresh || it->second == b.action) << k;
        }
        for (int k : b.keys)
            EXPECT_NE(keyName(k), "<" + std::to_string(k) + ">") << "a named key without a name";
    }
}

TEST(Keymap, KeysBoundTwiceDoTheSame)
{
    expectConsistent(navigationKeys());
    expectConsistent(searchKeys());
}

TEST(Keymap, SearchModeLeavesCharactersToThePattern)
{
    for (int k = ' '; k < 0x7f; ++k)
        EXPECT_EQ(findBinding(searchKeys(), k), nullptr) << k;
}

} // namespace
