#include "driver/freshen.h"

#include "driver/entry.h"
#include "match/excludelist.h"
#include "match/patternlist.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/linereader.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "sys/process.h"
#include "treefile/listfile.h"
#include "treefile/scanner.h"

#include <cstdlib>
#include <ctime>

namespace {

constexpr long DEFAULT_RESCAN_HOURS = 24;
// Background rescans yield to everything the user runs.
constexpr int RESCAN_NICENESS = 10;

std::string besideFile(const std::string& file, const char* suffix)
{
    std::string::size_type slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return dir + "." + name + suffix;
}

std::string rootsFile(const std::string& treefile)
{
    return besideFile(treefile, ".roots");
}

// The roots file holds the roots of the last scans, one a line, and then, when those scans left
// anything out, this line and their exclude entries, one a line. No root is spelt with "//" in front
// (roots are normalised), and a file from before excludes were recorded holds roots alone.
constexpr std::string_view EXCLUDE_MARK = "// exclude";

// The recorded roots; the recorded exclude entries join excludes unless it is null or has them.
bool readRoots(const std::string& treefile, PathList& roots, PathList* excludes = nullptr)
{
    LineReader reader;
    if (!reader.open(rootsFile(treefile), true)) return false;
    std::string_view line;
    std::string entry;
    bool excluding = false;
    while (reader.next(line)) {
        if (line == EXCLUDE_MARK) {
            excluding = true;
            continue;
        }
        if (line.empty()) continue;
        entry = fixedPath(cstrView(line));
        if (!excluding)
            roots.add(entry);
        else if (excludes && !excludes->contains(entry))
            excludes->add(entry);
    }
    reader.close();
    return true;
}

bool writeRoots(OutputFile& out, const PathList& roots, const PathList& excludes)
{
    for (const std::string& root : roots.array)
        out.print("%s\n", root.c_str());
    bool marked = false;
    for (const std::string& entry : excludes.array) {
        // A line end would split the entry, and no path that a scan writes holds one.
        if (entry.find_first_of("\n\r") != std::string::npos) continue;
        if (!marked) out.print("%s\n", std::string(EXCLUDE_MARK).c_str());
        marked = true;
        out.print("%s\n", entry.c_str());
    }
    return true;
}

// The first line of the tree file: a scan writes its root first.
std::string firstLine(const std::string& treefile)
{
    LineReader reader;
    std::string_view line;
    if (!reader.open(treefile, true) || !reader.next(line)) return {};
    std::string first(line);
    normalisePath(first);
    return first;
}

// The roots of a tree file built before its roots were recorded: the QOPSCAN directories when it begins
// with one of them, else the root its first line names, else the home directory. A tree of / is never
// taken for a tree of the home directory.
PathList guessedRoots(const std::string& treefile, const Files& f)
{
    PathList roots;
    std::string first = firstLine(treefile);
    for (const std::string& d : f.scan_dirs.array)
        if (d == first) return f.scan_dirs;
    if (!first.empty() && first[0] == '/' && isDirectory(first, true)) {
        roots.add(first);
        return roots;
    }
    if (!f.scan_dirs.array.empty()) return f.scan_dirs;
    roots.add(f.home_dir);
    return roots;
}

bool fileLists(const std::string& file, std::string_view path)
{
    return fileListsLine(file, path).value_or(false);
}

long rescanHours()
{
    const char* value = std::getenv("QOPRESCAN");
    if (!value || !*value) return DEFAULT_RESCAN_HOURS;
    char* end = nullptr;
    long hours = std::strtol(value, &end, 10);
    if (*end != '\0' || hours < 0) return DEFAULT_RESCAN_HOURS;
    return hours;
}

// The time of the last scan: the roots file's. A tree file from before roots were recorded gets a roots
// file with its guessed roots, dated as the tree file, before anything is appended to it.
bool lastScanTime(const std::string& treefile, const Files& f, std::time_t& when)
{
    std::string roots = rootsFile(treefile);
    if (modificationTime(roots, when)) return true;
    if (!modificationTime(treefile, when)) return false;
    std::time_t written;
    // Made once: another run may have made it since the look above.
    auto read = [&] { return !modificationTime(roots, written); };
    auto write = [&](OutputFile& out) { return writeRoots(out, guessedRoots(treefile, f), {}); };
    if (updateDataFile(roots, read, write, true)) setModificationTime(roots, when);
    return true;
}

// One rescan at a time: a lock of its own, not the tree file's, which the scan takes only to look at
// the file before it walks and to merge and write it afterwards. The visited directory (empty for
// none) stays in the file even when no root holds it: the user is in it.
void rescanIfStale(Files& f, std::time_t lastScan, const std::string& visited)
{
    const long hours = rescanHours();
    if (hours == 0) return;
    if (std::time(nullptr) - lastScan < static_cast<std::time_t>(hours) * 3600) return;
    FileLock rescanning;
    std::string::size_type slash = f.treefile.rfind('/');
    std::string key = f.treefile.substr(0, slash + 1) + "rescan-" + f.treefile.substr(slash + 1);
    if (!rescanning.acquire(key, true, std::chrono::milliseconds(0))) return;
    // Another rescan may have finished between the look and the lock.
    std::time_t again;
    if (modificationTime(rootsFile(f.treefile), again) &&
        std::time(nullptr) - again < static_cast<std::time_t>(hours) * 3600)
        return;
    // The shell that started it may close its terminal: the rescan finishes all the same, and says
    // nothing but its errors.
    becomeBackgroundJob(RESCAN_NICENESS);
    PathList roots;
    if (!readRoots(f.treefile, roots, &f.exclude_list) || roots.array.empty())
        roots = guessedRoots(f.treefile, f);
    PathList walked = roots;
    PathList keep;
    if (!visited.empty()) keep.add(visited);
    if (scanDiskList(walked, f.treefile, false, false, f.exclude_list, keep))
        rememberScanRoots(f.treefile, walked, false, f);
}

} // namespace

void rememberScanRoots(const std::string& treefile, const PathList& roots, bool append, const Files& f)
{
    PathList all, excludes;
    auto read = [&] {
        if (append && !readRoots(treefile, all, &excludes)) all = guessedRoots(treefile, f);
        for (const std::string& root : roots.array) {
            std::string r = root;
            normalisePath(r);
            bool known = false;
            for (const std::string& have : all.array)
                known = known || have == r;
            if (!known) all.add(r);
        }
        for (const std::string& entry : f.exclude_list.array)
            if (!excludes.contains(entry)) excludes.add(entry);
        return true;
    };
    updateDataFile(
        rootsFile(treefile), read, [&](OutputFile& out) { return writeRoots(out, all, excludes); }, true);
}

int visitDirectory(const std::string& given, Files& f)
{
    // Without a data folder there is no tree file to keep fresh.
    if (f.treefile.empty()) return 0;
    const std::string dir = fixedPath(given);
    readListFile(f.banfile, f.ban_list, true);
    addPathList(f.exclude_list, std::getenv("QOPEXCLUDE"));
    addPathList(f.ban_list, std::getenv("QOPBAN"));
    addPathList(f.scan_dirs, std::getenv("QOPSCAN"));

    std::time_t lastScan;
    // No tree file yet: the next search scans the disk and builds one.
    if (!lastScanTime(f.treefile, f, lastScan)) return 0;
    PathList scanned;
    readRoots(f.treefile, scanned, &f.exclude_list);

    bool addable = dir.size() > 1 && dir[0] == '/' && PatternList(f.ban_list.array).coveringIndex(dir) < 0 &&
                   !ExcludeList(f.exclude_list.array).covers(dir) && isDirectory(dir, true);
    for (unsigned char c : bytesOf(dir))
        addable = addable && c >= 0x20 && c != 0x7f;
    // The main tree file is to list it unless the extra one does.
    const bool wanted = addable && !fileLists(f.extrafile, dir);
    if (wanted && !fileLists(f.treefile, dir)) {
        // Looked at again under the lock: another shell may have added it meanwhile.
        appendToDataFile(f.treefile, [&](std::string& added) {
            bool lastEnds = true;
            // A last line without its line end gets one first, or the two would run together.
            if (fileListsLine(f.treefile, dir, &lastEnds) == false)
                added = (lastEnds ? "" : "\n") + dir + "\n";
        });
    }
    rescanIfStale(f, lastScan, wanted ? dir : std::string());
    return errorReported() ? 1 : 0;
}
