#include "driver/rank.h"

#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <numeric>

namespace {

constexpr double DEFAULT_HISTORY_MAX = 10000;
// The best match is entered at once when its score is this many times the second's.
constexpr double CLEAR_WINNER_FACTOR = 4;

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string normalised(const std::string& dir)
{
    std::string p;
    boundedCopy(p, dir);
    qop_fixpath(p);
    return p;
}

bool hasControlByte(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

} // namespace

double historyLimit()
{
    const char* value = std::getenv("QOPHISTORYMAX");
    if (!value || !*value) return DEFAULT_HISTORY_MAX;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1) return DEFAULT_HISTORY_MAX;
    return static_cast<double>(n);
}

bool rankingFromEnvironment()
{
    const char* value = std::getenv("QOPRANK");
    return value && std::strcmp(value, "1") == 0;
}

void recordVisitTo(const Files& f, const std::string& dir, VisitKind kind)
{
    if (f.historyfile.empty()) return;
    std::string p = normalised(dir);
    if (p.empty() || p[0] != '/' || hasControlByte(p)) return;
    recordVisit(f.historyfile, p, kind, now(), historyLimit());
}

MatchRank rankOf(std::string_view path, std::string_view cwd, const History& h, std::int64_t at)
{
    MatchRank r;
    if (const Visits* v = h.find(path)) r.score = frecency(*v, at);
    if (cwd.empty()) return r;
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(path.begin(), path.end(), cwd.begin(), cwd.end()).first - path.begin());
    const bool cwdWhole =
        common == cwd.size() && (cwd == "/" || common == path.size() || path[common] == '/');
    r.below = cwdWhole && path.size() > cwd.size();
    if (cwdWhole) {
        r.shared = cwd.size();
    } else {
        // Only whole components count: /home/ann and /home/anna share "/home".
        const std::size_t slash = cwd.substr(0, common).rfind('/');
        r.shared = slash == std::string_view::npos ? 0 : slash;
    }
    return r;
}

std::vector<std::uint32_t> rankedOrder(const std::vector<std::string_view>& paths, std::string_view cwd,
                                       const History& h, std::int64_t at, bool& clearWinner)
{
    std::vector<MatchRank> ranks;
    ranks.reserve(paths.size());
    std::size_t below = 0;
    for (std::string_view p : paths) {
        ranks.push_back(rankOf(p, cwd, h, at));
        below += ranks.back().below;
    }
    std::vector<std::uint32_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const MatchRank& x = ranks[a];
        const MatchRank& y = ranks[b];
        if (x.score != y.score) return x.score > y.score;
        if (x.below != y.below) return x.below;
        return x.shared > y.shared;
    });
    clearWinner = false;
    if (order.size() >= 2) {
        const MatchRank& best = ranks[order[0]];
        const MatchRank& second = ranks[order[1]];
        clearWinner = (best.score > 0 && best.score >= CLEAR_WINNER_FACTOR * second.score) ||
                      (best.below && below == 1);
    }
    return order;
}

bool rankMatches(const Files& f, MatchList& list)
{
    History h;
    if (!f.historyfile.empty()) h.load(f.historyfile, historyLimit());
    std::string cwd;
    if (getCurrentDirectory(cwd))
        qop_fixpath(cwd);
    else
        cwd.clear();
    std::vector<std::string_view> paths(list.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = list[i];
    bool clear = false;
    std::vector<std::uint32_t> order = rankedOrder(paths, cwd, h, now(), clear);
    list.arrange(order);
    return clear;
}

int listHistory(const Files& f)
{
    if (f.historyfile.empty()) return 1;
    History h;
    h.load(f.historyfile, historyLimit());
    const std::int64_t at = now();
    for (const auto& [path, v] : h.ranked(at)) {
        char when[32] = "";
        const std::time_t t = static_cast<std::time_t>(v.last);
        std::tm tm{};
        if (localtime_r(&t, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
        printMsg("%10.2f %8.2f  %s  %s\n", frecency(v, at), v.count, when, shownName(path).c_str());
    }
    return 0;
}

bool forgetDirectory(const Files& f, const std::string& dir)
{
    if (f.historyfile.empty()) return false;
    std::string p = normalised(dir);
    bool found = false;
    const std::function<void(History&)> edit = [&](History& h) { found = h.remove(p); };
    if (!rewriteHistory(f.historyfile, now(), historyLimit(), false, &edit)) return false;
    if (!found) printInfo("%s is not in the visit history\n", shownName(p).c_str());
    return found;
}
