// The visit history: how often and how lately each directory was entered, kept beside the tree file so
// that matches can be ranked by it.
//
// history.qop holds one directory a line, "COUNT<TAB>LAST-VISIT<TAB>/path" (LAST-VISIT in seconds
// since 1970; lines beginning with '#' are comments), and may be edited by hand. Visits go first to a
// log beside it (".history.qop.log", "TIME<TAB>KIND<TAB>/path"), one short append each under the
// history's lock, and the log is merged into the history (replaced whole) once it has grown: a visit
// never rewrites ten thousand lines, and eight shells visiting at once lose nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Visits
{
    double count = 0;
    std::int64_t last = 0; // seconds since 1970
};

// Count weighted by how lately the directory was visited: ×4 within the hour, ×2 within the day, ×½
// within the week, ×¼ before.
double frecency(const Visits& v, std::int64_t now);

// Who reported a visit.
enum class VisitKind : char {
    Shell = 'v',   // the shell's hook (`qop --visit`)
    Entered = 'e', // qop itself entered the directory
    Echo = 's',    // the hook reporting a directory qop had just entered: counted once already
};

// The history in memory, keyed by path. Anything unreadable in a file (garbage, NUL bytes, a line cut
// short, counts beyond any limit) is skipped or bounded, never fatal.
class History
{
  public:
    // Which of the directories read to take in: keep(paths, taken) sets taken[i] for paths[i]. Asked
    // about many at once, so that a query can look them up among its matches side by side.
    using Keep = std::function<void(const std::vector<std::string_view>& paths, std::vector<bool>& taken)>;
    // Reads the history file and its log; missing files are an empty history. With keep, only the
    // directories it takes are taken in: a query needs only those among its matches.
    void load(const std::string& historyFile, double maxCount, const Keep& keep = nullptr);
    // Adds the lines of a history file's text (repeated paths add up).
    void addHistoryText(std::string text, double maxCount);
    // Adds the lines of a log's text.
    void addLogText(std::string text);
    // Adds count visits to path, the last at time last (a copy of path is kept).
    void add(std::string_view path, double count, std::int64_t last);
    bool remove(std::string_view path);
    const Visits* find(std::string_view path) const;
    std::size_t size() const { return table_.size(); }
    double total() const;
    // Aging: while the counts add up past limit, each is scaled by 0.9; what falls below one goes, and
    // so does every directory that isGone says is gone (the only time other paths are looked at).
    void age(double limit, bool (*isGone)(const std::string&));
    // Calls each(path, visits) for every entry, in no particular order.
    template <typename Each> void forEach(Each each) const
    {
        for (const auto& [path, v] : table_)
            each(path, v);
    }
    // Every entry, best frecency first (then by path).
    std::vector<std::pair<std::string_view, Visits>> ranked(std::int64_t now) const;
    // The history file's text: a comment line, then the entries, best first.
    std::string text(std::int64_t now) const;

  private:
    std::string_view keep(std::string_view s);
    std::string_view keep(std::string&& s);
    void addHistoryLine(std::string_view path, double count, std::int64_t last, double maxCount);
    void addLogLine(std::string_view path, std::int64_t last);
    std::vector<std::shared_ptr<const void>> maps_; // mapped files the keys point into
    std::deque<std::string> texts_;                 // the bytes the keys point into
    std::unordered_map<std::string_view, Visits> table_;
};

// The log kept beside a history file.
std::string historyLogPath(const std::string& historyFile);

// Records one visit of dir (an absolute path) under the history's lock; merges the log into the history
// once it has grown past a few hundred visits. A shell's report of a directory that qop entered in the
// last minute (and that no report has followed yet) counts nothing: the jump was counted when qop made
// it. Quiet: a history that cannot be written never stands in the way of a change of directory.
void recordVisit(const std::string& historyFile, const std::string& dir, VisitKind kind, std::int64_t now,
                 double limit);

// Merges the log into the history file and ages it, under the lock, after edit (if given) has changed
// the history in memory. Errors are reported unless quiet. False when the history could not be written.
bool rewriteHistory(const std::string& historyFile, std::int64_t now, double limit, bool quiet,
                    const std::function<void(History&)>* edit = nullptr);
