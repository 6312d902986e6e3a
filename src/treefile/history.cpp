#include "treefile/history.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>

namespace {

constexpr std::int64_t HOUR = 3600, DAY = 24 * HOUR, WEEK = 7 * DAY;
// A log this long (some four hundred visits) is merged into the history at the next visit.
constexpr std::size_t LOG_MERGE_BYTES = 32 * 1024;
// How far back the shell's report of a jump qop made is looked for in the log.
constexpr std::size_t ECHO_WINDOW_BYTES = 8 * 1024;
constexpr std::int64_t ECHO_SECONDS = 60;
constexpr double AGING_FACTOR = 0.9;

// The whole file, or false when it cannot be opened or read.
bool readWhole(const std::string& path, std::string& out)
{
    Fd fd = openForReading(path, true);
    if (!fd) return false;
    out.clear();
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char block[1 << 16];
    for (;;) {
        const long n = readBlock(fd.get(), block, sizeof block);
        if (n < 0) return false;
        if (n == 0) break;
        out.append(block, static_cast<std::size_t>(n));
    }
    return true;
}

// Calls each(line) for every line of text, without its line feed or carriage return.
template <typename Each> void forEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
    }
}

// The field up to the next tab, taken off the front of line.
bool takeField(std::string_view& line, std::string_view& field)
{
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
    return true;
}

bool parseTime(std::string_view s, std::int64_t& t)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), t);
    return ec == std::errc() && end == s.data() + s.size() && t >= 0;
}

bool parseCount(std::string_view s, double& c)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), c);
    // A count too big for a double is as good as the largest one: it is bounded below anyway.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size() && !s.empty() && s[0] != '-') {
        c = HUGE_VAL;
        return true;
    }
    return ec == std::errc() && end == s.data() + s.size() && !std::isnan(c) && c > 0;
}

bool usablePath(std::string_view p)
{
    return !p.empty() && p[0] == '/' && p.size() < QOP_MAXPATH && p.find('\0') == std::string_view::npos;
}

struct Line
{
    std::string_view path;
    double count = 0;
    std::int64_t last = 0;
};

// A line of a history file, "COUNT<TAB>TIME<TAB>/path": false when it is none (a comment, garbage).
// Without numbers only the path is taken and the fields are not read as numbers yet.
bool parseHistoryLine(std::string_view line, Line& out, bool numbers = true)
{
    if (line.empty() || line[0] == '#') return false;
    std::string_view count, time;
    if (!takeField(line, count) || !takeField(line, time) || !usablePath(line)) return false;
    out.path = line;
    return !numbers || (parseCount(count, out.count) && parseTime(time, out.last));
}

// A line of a log, "TIME<TAB>KIND<TAB>/path": false when it is none or a visit that does not count (a
// shell's echo of qop's own jump). Without numbers as for parseHistoryLine.
bool parseLogLine(std::string_view line, Line& out, bool numbers = true)
{
    std::string_view time, kind;
    if (!takeField(line, time) || !takeField(line, kind) || !usablePath(line) || (kind != "v" && kind != "e"))
        return false;
    out.path = line;
    out.count = 1;
    return !numbers || parseTime(time, out.last);
}

template <typename Each> void forEachHistoryLine(std::string_view text, Each each)
{
    forEachLine(text, [&](std::string_view line) {
        Line l;
        if (parseHistoryLine(line, l)) each(l);
    });
}

template <typename Each> void forEachLogLine(std::string_view text, Each each)
{
    forEachLine(text, [&](std::string_view line) {
        Line l;
        if (parseLogLine(line, l)) each(l);
    });
}

std::string formatCount(double c)
{
    char buf[64];
    if (std::abs(c - std::round(c)) < 0.005) {
        std::snprintf(buf, sizeof buf, "%.0f", c);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.2f", c);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    return s;
}

} // namespace

double frecency(const Visits& v, std::int64_t now)
{
    const std::int64_t age = now - v.last;
    if (age < HOUR) return v.count * 4;
    if (age < DAY) return v.count * 2;
    if (age < WEEK) return v.count / 2;
    return v.count / 4;
}

std::string_view History::keep(std::string_view s)
{
    return texts_.emplace_back(s);
}

std::string_view History::keep(std::string&& s)
{
    return texts_.emplace_back(std::move(s));
}

void History::add(std::string_view path, double count, std::int64_t last)
{
    auto it = table_.find(path);
    if (it == table_.end()) it = table_.emplace(keep(path), Visits{}).first;
    it->second.count += count;
    it->second.last = std::max(it->second.last, last);
}

bool History::remove(std::string_view path)
{
    return table_.erase(path) > 0;
}

const Visits* History::find(std::string_view path) const
{
    auto it = table_.find(path);
    return it == table_.end() ? nullptr : &it->second;
}

double History::total() const
{
    double sum = 0;
    for (const auto& [path, v] : table_)
        sum += v.count;
    return sum;
}

void History::addHistoryText(std::string text, double maxCount)
{
    // The keys point into the text, which is kept whole: no copy per line.
    const std::string_view kept = keep(std::move(text));
    table_.reserve(table_.size() + static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n')) + 1);
    forEachHistoryLine(kept, [&](const Line& l) { addHistoryLine(l.path, l.count, l.last, maxCount); });
}

void History::addHistoryLine(std::string_view path, double count, std::int64_t last, double maxCount)
{
    auto it = table_.find(path);
    if (it == table_.end()) it = table_.emplace(path, Visits{}).first;
    it->second.count = std::min(it->second.count + std::min(count, maxCount), maxCount);
    it->second.last = std::max(it->second.last, last);
}

void History::addLogText(std::string text)
{
    forEachLogLine(keep(std::move(text)), [&](const Line& l) { addLogLine(l.path, l.last); });
}

void History::addLogLine(std::string_view path, std::int64_t last)
{
    auto it = table_.find(path);
    if (it == table_.end()) it = table_.emplace(path, Visits{}).first;
    it->second.count += 1;
    it->second.last = std::max(it->second.last, last);
}

void History::load(const std::string& historyFile, double maxCount, const Keep& keep)
{
    // Mapped, not read: the keys point into the mapping, and a query pays no copy of the file (nor a
    // fault for every page of a copy: the mapping's pages come in a few at a time).
    auto history = std::make_shared<MappedFile>(historyFile);
    auto log = std::make_shared<MappedFile>(historyLogPath(historyFile));
    const std::string_view historyText = history->contents(), logText = log->contents();
    maps_.push_back(std::move(history));
    maps_.push_back(std::move(log));
    if (!keep) {
        table_.reserve(table_.size() +
                       static_cast<std::size_t>(std::count(historyText.begin(), historyText.end(), '\n')) +
                       1);
        forEachHistoryLine(historyText,
                           [&](const Line& l) { addHistoryLine(l.path, l.count, l.last, maxCount); });
        forEachLogLine(logText, [&](const Line& l) { addLogLine(l.path, l.last); });
        return;
    }
    // The lines' paths are taken a thousand at a time and keep asked about them together; only the
    // lines it takes have their numbers read. The log's lines come after the history's, as they do
    // without keep. A few small buffers, reused: fresh memory for every line would cost a query more in
    // page faults than the lines cost to read.
    constexpr std::size_t CHUNK = 1024;
    std::vector<std::string_view> lines, paths;
    lines.reserve(CHUNK);
    paths.reserve(CHUNK);
    std::vector<bool> taken;
    auto ask = [&](bool fromLog) {
        taken.assign(paths.size(), false);
        keep(paths, taken);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line l;
            if (!taken[i]) continue;
            if (!fromLog) {
                if (parseHistoryLine(lines[i], l)) addHistoryLine(l.path, l.count, l.last, maxCount);
            } else if (parseLogLine(lines[i], l)) {
                addLogLine(l.path, l.last);
            }
        }
        lines.clear();
        paths.clear();
    };
    auto take = [&](std::string_view text, bool fromLog) {
        forEachLine(text, [&](std::string_view line) {
            Line l;
            if (!(fromLog ? parseLogLine(line, l, false) : parseHistoryLine(line, l, false))) return;
            lines.push_back(line);
            paths.push_back(l.path);
            if (lines.size() == CHUNK) ask(fromLog);
        });
        if (!lines.empty()) ask(fromLog);
    };
    take(historyText, false);
    take(logText, true);
}

void History::age(double limit, bool (*gone)(const std::string&))
{
    double sum = total();
    if (sum <= limit) return;
    double factor = 1;
    while (sum * factor > limit)
        factor *= AGING_FACTOR;
    for (auto it = table_.begin(); it != table_.end();) {
        it->second.count *= factor;
        if (it->second.count < 1 || (gone && gone(std::string(it->first))))
            it = table_.erase(it);
        else
            ++it;
    }
}

std::vector<std::pair<std::string_view, Visits>> History::ranked(std::int64_t now) const
{
    std::vector<std::pair<std::string_view, Visits>> all(table_.begin(), table_.end());
    std::sort(all.begin(), all.end(), [now](const auto& a, const auto& b) {
        const double fa = frecency(a.second, now), fb = frecency(b.second, now);
        return fa != fb ? fa > fb : a.first < b.first;
    });
    return all;
}

std::string History::text(std::int64_t now) const
{
    std::string out = "# qop visit history: COUNT<TAB>LAST-VISIT (seconds since 1970)<TAB>DIRECTORY\n";
    for (const auto& [path, v] : ranked(now)) {
        out += formatCount(v.count);
        out += '\t';
        out += std::to_string(v.last);
        out += '\t';
        out += path;
        out += '\n';
    }
    return out;
}

std::string historyLogPath(const std::string& historyFile)
{
    std::string::size_type slash = historyFile.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : historyFile.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? historyFile : historyFile.substr(slash + 1);
    return dir + "." + name + ".log";
}

namespace {

// The shell's report of a directory that qop entered a moment ago, and that no report has followed yet.
bool echoesJump(std::string_view log, const std::string& dir, std::int64_t now)
{
    std::string_view tail = log.substr(log.size() - std::min(log.size(), ECHO_WINDOW_BYTES));
    // The last line of the log that names dir decides.
    std::size_t end = tail.size();
    while (end > 0) {
        std::size_t start = tail.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string_view line(tail.data() + start, end - start);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        end = start > 0 ? start - 1 : 0;
        std::string_view time, kind;
        std::int64_t t;
        if (!takeField(line, time) || !takeField(line, kind) || line != dir) continue;
        return kind == "e" && parseTime(time, t) && t + ECHO_SECONDS >= now;
    }
    return false;
}

} // namespace

void recordVisit(const std::string& historyFile, const std::string& dir, VisitKind kind, std::int64_t now,
                 double limit)
{
    if (historyFile.empty() || !usablePath(dir) || dir.find('\n') != std::string::npos) return;
    // Not an update of the history: every jump appends a line to its log, which the history's lock
    // guards, and only a long log is merged into the history (rewriteHistory).
    FileLock lock;
    if (!lock.acquire(historyFile, true)) return;
    const std::string log = historyLogPath(historyFile);
    // The log stays short (it is merged once it grows): reading it whole costs less than a seek.
    std::string logText;
    const bool logExists = readWhole(log, logText);
    if (kind == VisitKind::Shell && echoesJump(logText, dir, now)) kind = VisitKind::Echo;
    std::string line = std::to_string(now);
    line += '\t';
    line += static_cast<char>(kind);
    line += '\t';
    line += dir;
    line += '\n';
    if (!logExists) {
        OutputFile out;
        if (!out.open(log, "w", true)) return;
        out.write(line.data(), line.size());
        out.close();
        return;
    }
    if (!appendToFile(log, line, true)) return;
    if (logText.size() + line.size() > LOG_MERGE_BYTES) rewriteHistory(historyFile, now, limit, true);
}

bool rewriteHistory(const std::string& historyFile, std::int64_t now, double limit, bool quiet,
                    const std::function<void(History&)>* edit)
{
    // The log is guarded by the history's lock, which is held on past the update until the log has
    // been emptied: a visit logged in between would be lost.
    FileLock lock;
    if (!lock.acquire(historyFile, quiet)) return false;
    std::string text;
    auto read = [&] {
        History h;
        h.load(historyFile, limit);
        if (edit) (*edit)(h);
        h.age(limit, &isGone);
        text = h.text(now);
        return true;
    };
    auto write = [&](OutputFile& out) {
        out.write(text.data(), text.size());
        return true;
    };
    if (!updateDataFile(historyFile, read, write, quiet)) return false;
    // The log's visits are in the history now. Were the run to die before this, they would be counted
    // twice, never lost.
    const std::string log = historyLogPath(historyFile);
    std::time_t ignored;
    if (modificationTime(log, ignored)) {
        OutputFile empty;
        if (empty.open(log, "w", true)) empty.close();
    }
    return true;
}
