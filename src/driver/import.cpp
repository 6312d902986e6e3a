/*
 * Merges the database of another directory jumper into the visit history and the main tree file.
 * parseImport only turns text into entries and bad line numbers; importHistory does the rest
 * around it. It reads the whole input, sorts out banned, excluded and missing directories, scales
 * the weights of the others, and writes the history before the tree file.
 */
#include "driver/import.h"

#include "driver/rank.h"
#include "match/patternlist.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "treefile/history.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <unordered_set>

namespace {

// Blanks around the number are dropped because the zoxide score is right-aligned. The rest must be
// used up entirely: " 12.5" passes, "12x" and an empty field fail. from_chars also reads "inf" and
// "nan", which isfinite refuses.
bool number(std::string_view s, double& d)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(d) && d >= 0;
}

// Blanks are not trimmed here, and "1.5" or a value too large for 64 bits fails. Zero passes and
// later counts as no time.
bool wholeNumber(std::string_view s, std::int64_t& n)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() && n >= 0;
}

// Control characters are refused because the path goes into files with one entry a line, and a tab
// would also split the fields of a history line.
bool absolute(std::string_view p)
{
    if (p.empty() || p[0] != '/' || p.size() >= QOP_MAXPATH) return false;
    for (unsigned char c : bytesOf(p))
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// One line of the database; false when it is no entry of the format.
bool parseLine(std::string_view format, std::string_view line, ImportedEntry& e)
{
    std::string_view path;
    if (format == "z" || format == "fasd") {
        // The path may hold '|' itself: the two numbers are the last two fields.
        const std::size_t timeBar = line.rfind('|');
        // A bar at position 0 is refused before timeBar - 1 is formed, which would wrap round to
        // the largest size.
        if (timeBar == std::string_view::npos || timeBar == 0) return false;
        // In "/a|b|2.5|90" timeBar is 8 and rankBar is 4, which gives the path "/a|b", the weight
        // 2.5 and the time 90.
        const std::size_t rankBar = line.rfind('|', timeBar - 1);
        if (rankBar == std::string_view::npos) return false;
        path = line.substr(0, rankBar);
        if (!number(line.substr(rankBar + 1, timeBar - rankBar - 1), e.weight) ||
            !wholeNumber(line.substr(timeBar + 1), e.last))
            return false;
    } else if (format == "autojump") {
        // This format has no time, so e.last keeps its 0.
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || !number(line.substr(0, tab), e.weight)) return false;
        path = line.substr(tab + 1);
    } else { // zoxide: the score right-aligned, a blank, the path
        // The first " /" ends the score, so the path may hold blanks: " 12.5 /srv/a b" is cut at 5
        // into " 12.5" and "/srv/a b".
        const std::size_t slash = line.find(" /");
        if (slash == std::string_view::npos || !number(line.substr(0, slash), e.weight)) return false;
        path = line.substr(slash + 1);
    }
    // number lets zero through, so a weight of 0 is turned down here and its line is reported as
    // bad.
    if (!absolute(path) || e.weight <= 0) return false;
    e.path = path;
    normalisePath(e.path);
    return true;
}

// The whole of FILE, or of standard input; false (reported) when it cannot be read.
bool readInput(const std::string& file, std::string& input)
{
    const std::string shown = file.empty() ? "-" : file;
    Fd owned;
    // Descriptor 0 is standard input; owned is filled only for a named file.
    int fd = 0;
    if (!file.empty()) {
        owned = openForReading(file, false);
        if (!owned) return false;
        fd = owned.get();
    }
    char block[1 << 16];
    for (;;) {
        const long n = readBlock(fd, block, sizeof block);
        if (n < 0) {
            printError("Unable to read file %s: %s\n", shown.c_str(), errorText(errno));
            return false;
        }
        if (n == 0) return true;
        input.append(block, static_cast<std::size_t>(n));
    }
}

// Every line of the tree file, as a search compares it: without a trailing '/' or CR.
std::unordered_set<std::string_view> linesOf(std::string_view contents)
{
    // The views point into contents, so the text must outlive the set.
    std::unordered_set<std::string_view> lines;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        // The CR goes first, so that "/srv/a/" before a CR loses both. The size test keeps the
        // root "/" from becoming empty.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
        lines.insert(line);
    }
    return lines;
}

// Appends the directories that neither the main nor the extra tree file lists; the count appended.
long appendToTreefile(const Files& f, const std::vector<const ImportedEntry*>& dirs)
{
    if (f.treefile.empty() || dirs.empty()) return 0;
    long count = 0;
    // Both files are read inside the callback, so the comparison uses the tree file as it is when
    // the append happens. The mappings stay alive until the callback returns, as the views in
    // listed need.
    auto edit = [&](std::string& added) {
        MappedFile tree(f.treefile);
        // Without a tree file the next search scans the disk for one.
        if (!tree.opened()) return;
        MappedFile extra(f.extrafile);
        std::unordered_set<std::string_view> listed = linesOf(tree.contents());
        listed.merge(linesOf(extra.contents()));
        const std::string_view old = tree.contents();
        // An unfinished last line is ended first, so that the first new path gets a line of its
        // own.
        if (!old.empty() && old.back() != '\n') added += '\n';
        for (const ImportedEntry* e : dirs) {
            // insert tests and records in one step, so a directory that occurs twice in the input
            // is appended once.
            if (!listed.insert(e->path).second) continue;
            added += e->path;
            added += '\n';
            ++count;
        }
        // With no new directory, the line feed that may have been put in above is taken back.
        if (count == 0) added.clear();
    };
    if (!appendToDataFile(f.treefile, edit) || count == 0) return 0;
    return count;
}

} // namespace

bool parseImport(std::string_view format, std::string_view input, std::vector<ImportedEntry>& entries,
                 std::vector<long>& badLines)
{
    if (format != "z" && format != "fasd" && format != "autojump" && format != "zoxide") return false;
    // Blank lines are counted too, so the reported numbers match the lines of the input.
    long number = 0;
    while (!input.empty()) {
        ++number;
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        ImportedEntry e;
        if (parseLine(format, line, e))
            entries.push_back(std::move(e));
        else
            badLines.push_back(number);
    }
    return true;
}

int importHistory(const Files& f, const std::string& format, const std::string& file)
{
    // Tested before the input is read, so a wrong format ends the run without waiting for standard
    // input. It also means that parseImport cannot return false below.
    if (format != "z" && format != "fasd" && format != "autojump" && format != "zoxide") {
        printError("Unknown format %s for --import: z, autojump, fasd or zoxide\n", format.c_str());
        return 2;
    }
    if (f.historyfile.empty()) {
        printError("No folder for the visit history: neither HOME nor QOPHOME is defined.\n");
        return 1;
    }
    std::string input;
    if (!readInput(file, input)) return 1;
    std::vector<ImportedEntry> entries;
    std::vector<long> bad;
    parseImport(format, input, entries, bad);
    const std::string shown = file.empty() ? "standard input" : file;
    for (long line : bad)
        printInfo("%s, line %ld: not %s %s entry, skipped\n", shown.c_str(), line,
                  format == "autojump" ? "an" : "a", format.c_str());

    const PatternList banned(f.ban_list.array), excluded(f.exclude_list.array);
    long gone = 0, ban = 0, exclude = 0;
    std::vector<const ImportedEntry*> kept;
    double total = 0;
    for (const ImportedEntry& e : entries) {
        // An entry counts under the first test that hits, so the three counts add up to the
        // entries skipped. The disk is asked only about paths that are neither banned nor
        // excluded.
        if (banned.coveringIndex(e.path) >= 0)
            ++ban;
        else if (excluded.coveringIndex(e.path) >= 0)
            ++exclude;
        else if (!isDirectory(e.path, true))
            ++gone;
        else {
            // kept points into entries, which must not grow or be reordered from here on.
            kept.push_back(&e);
            total += e.weight;
        }
    }
    // The other tools count on scales of their own: together the imported weights may take up half of
    // the history's limit, and each counts at least one visit, so that the first aging keeps it.
    const double limit = historyLimit();
    // With a limit of 10000 and a total of 20000 the scale is 0.25: a weight of 100 becomes 25,
    // and one of 2 becomes 1 instead of 0.5. A total of 3000 stays unscaled.
    const double scale = total > limit / 2 ? limit / 2 / total : 1;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    long imported = 0, merged = 0;
    const std::function<void(History&)> edit = [&](History& h) {
        for (const ImportedEntry* e : kept) {
            (h.find(e->path) ? merged : imported)++;
            // An entry without a time counts as visited now, and a time in the future is pulled
            // back to now.
            h.add(e->path, std::max(1.0, e->weight * scale), e->last ? std::min(e->last, now) : now);
        }
    };
    // When the history cannot be written, the run ends before the tree file is touched.
    if (!kept.empty() && !rewriteHistory(f.historyfile, now, limit, false, &edit)) return 1;
    const long added = appendToTreefile(f, kept);
    printInfo("Imported %ld, merged %ld, skipped %ld (%ld gone, %ld banned, %ld excluded); %ld added to %s\n",
              imported, merged, gone + ban + exclude, gone, ban, exclude, added, f.treefile.c_str());
    // Skipped lines and directories do not make the import fail.
    return 0;
}
