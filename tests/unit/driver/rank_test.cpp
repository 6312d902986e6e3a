// Ranking the matches: the list put in order must be the one a plain stable sort by each match's rank
// gives, on random lists that share prefixes with the current directory in every way.
#include "driver/rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t NOW = 1'700'000'000;

// The order and the clear winner as the rules state them, one match at a time.
bool referenceRanking(std::vector<std::string>& paths, std::string_view cwd, const History& h)
{
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::vector<std::pair<MatchRank, std::string>> ranked;
    std::size_t below = 0;
    for (const std::string& p : paths) {
        ranked.emplace_back(rankOf(p, cwd, h, NOW), p);
        below += ranked.back().first.below;
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
        const MatchRank &a = x.first, &b = y.first;
        if (a.score != b.score) return a.score > b.score;
        if (a.below != b.below) return a.below;
        return a.shared > b.shared;
    });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        paths[i] = ranked[i].second;
    if (ranked.size() < 2) return false;
    const MatchRank &best = ranked[0].first, &second = ranked[1].first;
    return (best.score > 0 && best.score >= 4 * second.score) || (best.below && below == 1);
}

TEST(Ranking, OrdersAsAStableSortByRank)
{
    // Names that sort between "a" and "a/" and beyond ASCII, so that prefixes of the current directory
    // are not one block in byte order.
    const std::vector<std::string> names = {"a", "b", "a!", "a-b", "ab", "\xc3\xa9", "\xff"};
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto somePath = [&] {
        std::string p = pick(8) == 0 ? "" : "/";
        const std::size_t depth = pick(5);
        for (std::size_t i = 0; i < depth; ++i)
            p += (i ? "/" : "") + names[pick(names.size())];
        return p.empty() ? names[pick(names.size())] : p;
    };
    const std::int64_t ages[] = {60, 2 * 3600, 2 * 86400, 14 * 86400};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> paths;
        const std::size_t count = 1 + pick(round % 10 == 0 ? 300 : 12);
        for (std::size_t i = 0; i < count; ++i)
            paths.push_back(somePath());
        std::string cwd = pick(10) == 0 ? "" : pick(10) == 0 ? "/" : somePath();
        if (cwd.empty() || cwd[0] != '/') cwd = pick(2) ? "" : "/" + cwd;
        History h;
        const std::size_t visited = pick(4) == 0 ? 0 : pick(count + 3);
        for (std::size_t i = 0; i < visited; ++i)
            h.add(pick(4) == 0 ? somePath() : paths[pick(count)], static_cast<double>(1 + pick(4)),
                  NOW - ages[pick(4)]);

        MatchList list;
        for (const std::string& p : paths)
            list.add(p);
        const bool clear = rankList(list, cwd, h, NOW);
        const bool expectedClear = referenceRanking(paths, cwd, h);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < list.size(); ++i)
            got.emplace_back(list[i]);
        ASSERT_EQ(got, paths) << "round " << round << ", cwd " << cwd;
        ASSERT_EQ(clear, expectedClear) << "round " << round << ", cwd " << cwd;
        // The order stays as it is when nothing is added.
        list.sortUnique();
        ASSERT_EQ(std::string(list[0]), paths[0]);
    }
}

} // namespace
