#include "driver/rank.h"

#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

constexpr double DEFAULT_HISTORY_MAX = 10000;
// The best match is entered at once when its score is this many times the second's.
constexpr double CLEAR_WINNER_FACTOR = 4;

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

MatchRank nearness(std::string_view path, std::string_view cwd, double score)
{
    MatchRank r;
    r.score = score;
    if (cwd.empty()) return r;
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(path.begin(), path.end(), cwd.begin(), cwd.end()).first - path.begin());
    const bool cwdWhole =
        common == cwd.size() && (cwd == "/" || common == path.size() || path[common] == '/');
    r.below = cwdWhole && path.size() > cwd.size();
    if (cwdWhole) {
        r.shared = cwd.size();
    } else if (common == path.size() && cwd[common] == '/') {
        r.shared = common; // an ancestor of the current directory shares all of itself
    } else {
        // Only whole components count: /home/ann and /home/anna share "/home".
        const std::size_t slash = cwd.substr(0, common).rfind('/');
        r.shared = slash == std::string_view::npos ? 0 : slash;
    }
    return r;
}

} // namespace

bool parseHistoryLimit(const char* value, double& limit)
{
    if (!value || !*value) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (*end != '\0' || n < 1 || errno == ERANGE) return false;
    limit = static_cast<double>(n);
    return true;
}

double historyLimit()
{
    double limit = DEFAULT_HISTORY_MAX;
    parseHistoryLimit(std::getenv("QOPHISTORYMAX"), limit);
    return limit;
}

bool rankingFromEnvironment()
{
    const char* value = std::getenv("QOPRANK");
    return value && std::strcmp(value, "1") == 0;
}

void recordVisitTo(const Files& f, const std::string& dir, VisitKind kind)
{
    if (f.historyfile.empty()) return;
    std::string p = fixedPath(dir);
    if (p.empty() || p[0] != '/' || hasControlByte(p)) return;
    recordVisit(f.historyfile, p, kind, now(), historyLimit());
}

MatchRank rankOf(std::string_view path, std::string_view cwd, const History& h, std::int64_t at)
{
    const Visits* v = h.find(path);
    return nearness(path, cwd, v ? frecency(*v, at) : 0);
}

namespace {

// The first position in [first, last) where pred fails; pred holds for a leading part of the range only.
template <typename Pred> std::size_t partitionPoint(std::size_t first, std::size_t last, Pred pred)
{
    while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        if (pred(middle))
            first = middle + 1;
        else
            last = middle;
    }
    return first;
}

// The matches in [first, last), in ascending byte order, that begin with prefix: one block in that order.
std::pair<std::size_t, std::size_t> prefixBlock(const MatchList& list, std::size_t first, std::size_t last,
                                                std::string_view prefix)
{
    first = partitionPoint(first, last, [&](std::size_t i) { return list[i] < prefix; });
    return {first, partitionPoint(first, last, [&](std::size_t i) { return list[i].starts_with(prefix); })};
}

} // namespace

bool rankList(MatchList& list, std::string_view cwd, const History& h, std::int64_t at)
{
    list.sortUnique();
    const std::size_t n = list.size();
    if (n < 2) return false;
    struct Visited
    {
        double score;
        std::uint32_t nearness; // below the current directory (top bit), then the bytes shared with it
        std::uint32_t position;
    };
    constexpr std::uint32_t BELOW = std::uint32_t{1} << 31;
    std::vector<Visited> visited;
    auto consider = [&](std::size_t i, const Visits& v) {
        const MatchRank r = nearness(list[i], cwd, frecency(v, at));
        if (r.score > 0)
            visited.push_back({r.score, (r.below ? BELOW : 0) | static_cast<std::uint32_t>(r.shared),
                               static_cast<std::uint32_t>(i)});
    };
    // Few matches are looked up in the history; a history far smaller than the matches is looked up in
    // them instead (they are in byte order), and most matches are then never read at all.
    if (h.size() * 32 < n) {
        std::vector<std::string_view> paths;
        std::vector<const Visits*> visits;
        paths.reserve(h.size());
        visits.reserve(h.size());
        h.forEach([&](std::string_view path, const Visits& v) {
            paths.push_back(path);
            visits.push_back(&v);
        });
        std::vector<long> positions;
        list.indexesOf(paths, positions);
        for (std::size_t k = 0; k < paths.size(); ++k)
            if (positions[k] >= 0) consider(static_cast<std::size_t>(positions[k]), *visits[k]);
    } else if (h.size() > 0) {
        for (std::size_t i = 0; i < n; ++i)
            if (const Visits* v = h.find(list[i])) consider(i, *v);
    }
    std::sort(visited.begin(), visited.end(), [](const Visited& x, const Visited& y) {
        if (x.score != y.score) return x.score > y.score;
        if (x.nearness != y.nearness) return x.nearness > y.nearness;
        return x.position < y.position;
    });
    std::size_t below = 0;
    std::vector<std::uint32_t> positions;
    positions.reserve(visited.size());
    for (const Visited& v : visited) {
        positions.push_back(v.position);
        below += (v.nearness & BELOW) != 0;
    }
    list.moveToFront(positions);

    // The others, still in byte order, go by their nearness alone. Those that share a given part of the
    // current directory's path begin with it and so stand in one block, which the ancestor that ends
    // there joins at its head (it shares as much and sorts before them): from the root's first component
    // down to the current directory, each block is moved to the front of the one around it.
    std::size_t belowUnvisited = 0;
    if (!cwd.empty() && cwd[0] == '/') {
        std::size_t first = visited.size(), last = n;
        for (std::size_t slash = cwd.find('/', 1); slash != std::string_view::npos;
             slash = cwd.find('/', slash + 1)) {
            auto [b, e] = prefixBlock(list, first, last, cwd.substr(0, slash + 1));
            const std::string_view ancestor = cwd.substr(0, slash);
            const std::size_t a = partitionPoint(first, b, [&](std::size_t i) { return list[i] < ancestor; });
            if (a < b && list[a] == ancestor) {
                list.rotate(a, a + 1, b);
                --b;
            }
            list.rotate(first, b, e);
            last = first + (e - b);
        }
        // Within the last block: the subdirectories, then the current directory itself, then the rest.
        std::size_t rest = first;
        const std::size_t self = partitionPoint(first, last, [&](std::size_t i) { return list[i] < cwd; });
        if (self < last && list[self] == cwd) {
            list.rotate(first, self, self + 1);
            rest = first + 1;
        }
        const std::string subdirectories = cwd == "/" ? std::string("/") : std::string(cwd) + "/";
        const auto [b, e] = prefixBlock(list, rest, last, subdirectories);
        list.rotate(first, b, e);
        belowUnvisited = e - b;
    }
    below += belowUnvisited;
    const bool bestBelow = visited.empty() ? belowUnvisited > 0 : (visited[0].nearness & BELOW) != 0;
    const bool clearlyBest =
        !visited.empty() &&
        visited[0].score >= CLEAR_WINNER_FACTOR * (visited.size() > 1 ? visited[1].score : 0);
    return clearlyBest || (bestBelow && below == 1);
}

bool rankMatches(const Files& f, MatchList& list)
{
    History h;
    list.sortUnique();
    // Only the history's directories that are among the matches: a query never builds a table of
    // thousands of entries to look a few up.
    if (!f.historyfile.empty())
        h.load(f.historyfile, historyLimit(),
               [&list](const std::vector<std::string_view>& paths, std::vector<bool>& taken) {
                   std::vector<long> positions;
                   list.indexesOf(paths, positions);
                   for (std::size_t i = 0; i < paths.size(); ++i)
                       taken[i] = positions[i] >= 0;
               });
    std::string cwd;
    if (getCurrentDirectory(cwd))
        normalisePath(cwd);
    else
        cwd.clear();
    return rankList(list, cwd, h, now());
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
    std::string p = fixedPath(dir);
    bool found = false;
    const std::function<void(History&)> edit = [&](History& h) { found = h.remove(p); };
    if (!rewriteHistory(f.historyfile, now(), historyLimit(), false, &edit)) return false;
    if (!found) printInfo("%s is not in the visit history\n", shownName(p).c_str());
    return found;
}
