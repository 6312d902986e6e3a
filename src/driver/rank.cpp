#include "driver/rank.h"

#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/path.h"

#include <algorithm>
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

bool hasControlByte(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The history's scores in a flat table of hashes probed in place: a query may hold hundreds of thousands
// of matches, almost none of them in the history, and each is looked up once.
class ScoreIndex
{
  public:
    // Fewer matches than entries: they are looked up in the history as it stands, which costs less than
    // building the table.
    ScoreIndex(const History& h, std::int64_t at, std::size_t lookups) : at_(at)
    {
        if (lookups < h.size()) {
            direct_ = &h;
            return;
        }
        std::size_t capacity = 16;
        while (capacity < 2 * h.size())
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        entries_.reserve(h.size());
        h.forEach([&](std::string_view path, const Visits& v) {
            const std::uint64_t hash = std::hash<std::string_view>{}(path) | 1;
            std::size_t i = hash & mask_;
            while (slots_[i].hash)
                i = (i + 1) & mask_;
            slots_[i] = {hash, static_cast<std::uint32_t>(entries_.size())};
            entries_.push_back({path, frecency(v, at)});
        });
    }
    double score(std::string_view path) const
    {
        if (direct_) {
            const Visits* v = direct_->find(path);
            return v ? frecency(*v, at_) : 0;
        }
        if (entries_.empty()) return 0;
        const std::uint64_t hash = std::hash<std::string_view>{}(path) | 1;
        for (std::size_t i = hash & mask_; slots_[i].hash; i = (i + 1) & mask_)
            if (slots_[i].hash == hash && entries_[slots_[i].entry].first == path)
                return entries_[slots_[i].entry].second;
        return 0;
    }

  private:
    struct Slot
    {
        std::uint64_t hash = 0; // 0 marks an empty slot
        std::uint32_t entry = 0;
    };
    std::vector<Slot> slots_;
    std::vector<std::pair<std::string_view, double>> entries_;
    std::size_t mask_ = 0;
    const History* direct_ = nullptr;
    std::int64_t at_ = 0;
};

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
    } else {
        // Only whole components count: /home/ann and /home/anna share "/home".
        const std::size_t slash = cwd.substr(0, common).rfind('/');
        r.shared = slash == std::string_view::npos ? 0 : slash;
    }
    return r;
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
    std::string p = fixedPath(dir);
    if (p.empty() || p[0] != '/' || hasControlByte(p)) return;
    recordVisit(f.historyfile, p, kind, now(), historyLimit());
}

MatchRank rankOf(std::string_view path, std::string_view cwd, const History& h, std::int64_t at)
{
    const Visits* v = h.find(path);
    return nearness(path, cwd, v ? frecency(*v, at) : 0);
}

std::vector<std::uint32_t> rankedOrder(const MatchList& list, std::string_view cwd, const History& h,
                                       std::int64_t at, bool& clearWinner)
{
    const ScoreIndex index(h, at, list.size());
    // One small key per match, sorted in place: a query may hold hundreds of thousands of matches.
    struct Key
    {
        double score;
        std::uint32_t nearness; // below the current directory (top bit), then the bytes shared with it
        std::uint32_t position;
    };
    constexpr std::uint32_t BELOW = std::uint32_t{1} << 31;
    std::vector<Key> keys(list.size());
    std::size_t below = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view p = list[i];
        const MatchRank r = nearness(p, cwd, index.score(p));
        below += r.below;
        keys[i] = {r.score, (r.below ? BELOW : 0) | static_cast<std::uint32_t>(r.shared),
                   static_cast<std::uint32_t>(i)};
    }
    // The visited matches are few: they are sorted; the others, most of them, only go by their nearness,
    // which takes few values (one per level of the current directory), and are bucketed in order.
    auto unvisited =
        std::stable_partition(keys.begin(), keys.end(), [](const Key& k) { return k.score > 0; });
    std::sort(keys.begin(), unvisited, [](const Key& x, const Key& y) {
        if (x.score != y.score) return x.score > y.score;
        if (x.nearness != y.nearness) return x.nearness > y.nearness;
        return x.position < y.position;
    });
    std::vector<std::uint32_t> levels;
    for (auto k = unvisited; k != keys.end(); ++k)
        if (std::find(levels.begin(), levels.end(), k->nearness) == levels.end())
            levels.push_back(k->nearness);
    if (levels.size() > 1) {
        std::sort(levels.begin(), levels.end(), std::greater<>());
        std::vector<Key> rest;
        rest.reserve(static_cast<std::size_t>(keys.end() - unvisited));
        for (std::uint32_t level : levels)
            for (auto k = unvisited; k != keys.end(); ++k)
                if (k->nearness == level) rest.push_back(*k);
        std::copy(rest.begin(), rest.end(), unvisited);
    }
    clearWinner = false;
    if (keys.size() >= 2) {
        const Key& best = keys[0];
        const Key& second = keys[1];
        clearWinner = (best.score > 0 && best.score >= CLEAR_WINNER_FACTOR * second.score) ||
                      ((best.nearness & BELOW) && below == 1);
    }
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].position;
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
    bool clear = false;
    list.arrange(rankedOrder(list, cwd, h, now(), clear));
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
    std::string p = fixedPath(dir);
    bool found = false;
    const std::function<void(History&)> edit = [&](History& h) { found = h.remove(p); };
    if (!rewriteHistory(f.historyfile, now(), historyLimit(), false, &edit)) return false;
    if (!found) printInfo("%s is not in the visit history\n", shownName(p).c_str());
    return found;
}
