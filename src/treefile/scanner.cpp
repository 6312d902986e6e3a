#include "treefile/scanner.h"

#include "match/excludelist.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "sys/treewalk.h"
#include "treefile/scanmerge.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

bool scanInterrupted();

// The progress line is redrawn at most this often, and the clock is read once per PROGRESS_EVERY
// directories of a walker only.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr unsigned PROGRESS_EVERY = 256;

// Shows on a terminal's error output how far the scan has come; silent anywhere else. Walkers count
// into it from their threads; a message goes through report() so that it starts on a clean line.
class Progress
{
  public:
    Progress() : columns_(errorTerminalColumns()), last_(std::chrono::steady_clock::now()) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // n more directories, the last of them current.
    void advance(unsigned n, const std::string& current)
    {
        unsigned long count = count_.fetch_add(n, std::memory_order_relaxed) + n;
        if (columns_ <= 0) return;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < PROGRESS_INTERVAL) return;
        last_ = now;
        draw(count, current);
    }

    template <typename Report> void report(Report report)
    {
        std::lock_guard lock(mutex_);
        clearLocked();
        report();
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        clearLocked();
    }

  private:
    void clearLocked()
    {
        if (!shown_) return;
        printErrorTail("\r\033[K");
        shown_ = false;
    }

    void draw(unsigned long count, const std::string& current)
    {
        char head[48];
        const int written = std::snprintf(head, sizeof head, "%lu directories  ", count);
        const std::size_t n = written < 0 ? 0 : static_cast<std::size_t>(written);
        std::size_t room = static_cast<std::size_t>(columns_) - 1;
        std::string_view path(current);
        if (n >= room) {
            path = {};
        } else if (path.size() > room - n) {
            // Keep the end of the path, starting on a character boundary.
            path.remove_prefix(path.size() - (room - n));
            while (!path.empty() && (static_cast<unsigned char>(path[0]) & 0xC0) == 0x80)
                path.remove_prefix(1);
        }
        printErrorTail("\r%s%.*s\033[K", head, static_cast<int>(path.size()), path.data());
        shown_ = true;
    }

    const int columns_;
    std::atomic<unsigned long> count_{0};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
};

// A path that normalisePath would change: a backslash in a name, or no leading '/'.
bool needsFixing(std::string_view path)
{
    return path.empty() || path[0] != '/' || path.find('\\') != std::string_view::npos;
}

// The path as stored: path itself unless it must be normalised, then scratch.
const std::string& storedForm(const std::string& path, bool special, std::string& scratch)
{
    if (!special) return path;
    scratch = path;
    normalisePath(scratch, QOP_MAXPATH);
    return scratch;
}

bool isExcluded(const std::string& path, bool special, const ExcludeList& exclude, std::string& scratch)
{
    return exclude.excludesPath(storedForm(path, special, scratch));
}

// What a scan makes of the walk: a tree-file line for every directory, in its stored spelling and, in a
// relative scan, without the root's part; the exclusions and prune names decide what is walked.
class ScanVisitor : public TreeVisitor
{
  public:
    ScanVisitor(std::size_t offset, const ExcludeList& exclude, const NameSet& prune, Progress& progress)
        : offset_(offset), exclude_(exclude), prune_(prune), progress_(progress)
    {
    }

    // Its own copies of the lists: the walkers check at the same time.
    std::unique_ptr<TreeVisitor> clone() const override
    {
        return std::make_unique<ScanVisitor>(offset_, exclude_, prune_, progress_);
    }

    NameVerdict byName(std::string_view name) override
    {
        // A line end inside a name would split its line in the tree file.
        if (name.find_first_of("\n\r") != std::string_view::npos) return NameVerdict::LeaveOut;
        if (exclude_.excludesName(name)) return NameVerdict::LeaveOut;
        return prune_.holds(name) ? NameVerdict::Visit : NameVerdict::Enter;
    }

    bool leavesOut(const std::string& path) override
    {
        return isExcluded(path, needsFixing(path), exclude_, fixed_);
    }

    void found(const std::string& raw, std::string& lines) override
    {
        const std::string& path = storedForm(raw, needsFixing(raw), fixed_);
        if (offset_ == 0) {
            lines.append(path);
        } else if (path.size() > offset_) {
            lines.append(path, offset_, std::string::npos);
        }
        lines.push_back('\n');
        if (++count_ % PROGRESS_EVERY == 0) progress_.advance(PROGRESS_EVERY, raw);
    }

    bool interrupted() override { return scanInterrupted(); }

  private:
    const std::size_t offset_;
    const ExcludeList exclude_;
    const NameSet prune_;
    Progress& progress_;
    std::string fixed_; // a path's normalised spelling, when that differs
    unsigned long count_ = 0;
};

// The tree file that a walk's lines go to, and the reports of what the walk left out or lost, each on
// a line of its own below the progress line.
class ScanOutput : public TreeWalkOutput
{
  public:
    ScanOutput(OutputFile& out, Progress& progress) : out_(out), progress_(progress) {}

    bool write(std::string_view lines) override { return out_.write(lines.data(), lines.size()); }

    void tooLong(const std::string& path) override
    {
        progress_.report([&] {
            printError("Path longer than %zu bytes left out of the tree file: %s\n", QOP_MAXPATH - 1,
                       path.c_str());
        });
    }

    void lost(int err, const std::string& where) override
    {
        if (err != 0)
            progress_.report(
                [&] { printError("Unable to read directory %s: %s\n", where.c_str(), errorText(err)); });
        else
            progress_.clear();
    }

  private:
    OutputFile& out_;
    Progress& progress_;
};

// Signals that end a scan from the keyboard or the system: while a scan runs they only set a flag, so
// that the walk stops, the old tree file stays and the user learns so; then the signal takes its
// ordinary course.
class InterruptGuard
{
  public:
    InterruptGuard()
    {
        caught_ = 0;
        struct sigaction sa = {};
        sa.sa_handler = [](int sig) { caught_ = sig; };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
            sigaction(SIGNALS[i], nullptr, &saved_[i]);
            // A signal ignored on entry (a background job, nohup) stays ignored.
            if (saved_[i].sa_handler != SIG_IGN) sigaction(SIGNALS[i], &sa, nullptr);
        }
    }
    ~InterruptGuard()
    {
        for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
            sigaction(SIGNALS[i], &saved_[i], nullptr);
        if (caught_ != 0) raise(caught_);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool caught() { return caught_ != 0; }

  private:
    static constexpr std::size_t SIGNAL_COUNT = 4;
    static constexpr int SIGNALS[SIGNAL_COUNT] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static inline volatile std::sig_atomic_t caught_ = 0;
    struct sigaction saved_[SIGNAL_COUNT];
};

bool scanInterrupted()
{
    return InterruptGuard::caught();
}

// Locks and opens the tree file, or the first temporary fallback that can be written; treefile names
// the file that was used, or the last one tried. A file that another run holds locked is not replaced
// by a fallback: the scan is given up.
bool openTreeFile(OutputFile& out, FileLock& lock, std::string& treefile, int append)
{
    if (!lock.acquire(treefile)) return false;
    if (out.open(treefile, append ? "a" : "w", false)) return true;
    if (out.lockedOut()) return false;
    for (const char* variable : {"TEMP", "TMP", "TMPDIR"}) {
        const char* dir = std::getenv(variable);
        if (!dir) continue;
        treefile = std::string(dir) + "/treedata.qop";
        if (!lock.acquire(treefile)) return false;
        // The temporary directory is shared with others: a link planted there is not followed.
        if (out.open(treefile, "w", true, true)) {
            printInfo("Writing file \"%s\"\n", treefile.c_str());
            return true;
        }
        if (out.lockedOut()) return false;
    }
    lock.release();
    printInfo("Writing file \"%s\"\n", treefile.c_str());
    printError("Write access to tree-file denied.\n");
    printError("Set TEMP environment variable if this is a read-only disk.\n");
    return false;
}

// Relative offset of a relative scan of root: the length of its absolute path and the '/' after it.
std::size_t relativeOffset(const std::string& root, const std::string& start, bool haveStart)
{
    std::size_t offset = 0;
    if (reportIfFailed(changeDirectory(root))) {
        std::string top;
        if (getCurPath(top)) offset = top.size() - (top.back() == '/' ? 1 : 0) + 1;
    }
    if (haveStart) reportIfFailed(changeDirectory(start));
    return offset;
}

// The names whose directories a scan writes but does not enter: those of QOPPRUNENAMES when it is set
// (set but empty: none), else the version-control folders.
NameSet pruneNames()
{
    const char* value = std::getenv("QOPPRUNENAMES");
    std::string_view rest = value ? value : DEFAULT_PRUNE_NAMES;
    NameSet names;
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view name = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        if (name.empty()) continue;
        if (name.find('/') != std::string_view::npos) {
            printError("QOPPRUNENAMES holds %s, which is no directory name (a name has no '/').\n",
                       std::string(name).c_str());
            continue;
        }
        names.add(name);
    }
    return names;
}

// Whether QOPNETSCAN asks for network and FUSE file systems to be walked too.
bool netScanAsked()
{
    const char* netScan = std::getenv("QOPNETSCAN");
    return netScan && *netScan && std::strcmp(netScan, "0") != 0;
}

} // namespace

bool scanDisk(std::string& root, std::string& treefile, bool relative, bool append, const PathList& exclude)
{
    PathList roots;
    roots.add(root);
    bool scanned = scanDiskList(roots, treefile, relative, append, exclude);
    root = roots.array[0];
    return scanned;
}

bool scanDiskList(PathList& roots, std::string& treefile, bool relative, bool append, const PathList& exclude,
                  const PathList& keep)
{
    normalisePath(treefile, QOP_MAXPATH);
    std::string start;
    bool haveStart = getCurrentDirectory(start);
    InterruptGuard interrupts;
    FileLock lock;
    OutputFile out;
    TreeFileSnapshot before;
    bool merging = false;
    bool ok = true;
    bool allDirectories = true;
    std::string walked; // the root of the last walk
    const ExcludeList excludes(exclude.array);
    const NameSet prune = pruneNames();
    for (std::string& root : roots.array) {
        normalisePath(root, QOP_MAXPATH);
        if (!isDirectory(root, false)) {
            printInfo("%s is not a directory.\n", root.c_str());
            allDirectories = false;
            append = 1;
            continue;
        }
        printInfo("Please wait. Scanning disk. Building treedata-file %s from %s\n", treefile.c_str(),
                  root.c_str());
        std::size_t offset = relative ? relativeOffset(root, start, haveStart) : 0;
        if (!out.isOpen()) {
            if (!openTreeFile(out, lock, treefile, append)) return false;
            // A scan that replaces the file by rename walks without the lock, which other runs would
            // otherwise wait for all that time, and takes in what they did meanwhile when it commits.
            // One that appends to the file or writes it in place holds the lock throughout.
            merging = !append && out.renames();
            if (merging) {
                before.take(treefile);
                lock.release();
            }
        }
        walked = root;
        {
            Progress progress;
            ScanVisitor visitor(offset, excludes, prune, progress);
            ScanOutput output(out, progress);
            ok = walkTree(root, visitor, output, netScanAsked());
        }
        if (haveStart) reportIfFailed(changeDirectory(start));
        if (!ok) break;
    }
    if (!out.isOpen()) return allDirectories;
    if (!ok || scanInterrupted()) {
        out.discard();
        if (scanInterrupted())
            printError("Scan of %s interrupted; %s left unchanged.\n", walked.c_str(), treefile.c_str());
        else
            printError("Scan of %s incomplete; %s left unchanged.\n", walked.c_str(), treefile.c_str());
        return false;
    }
    if (!merging) return out.close() && allDirectories;
    // The sync, which may take long, before the lock. Each failure reports itself.
    TreeFileChanges changes;
    if (!out.flushToDisk() || !lock.acquire(treefile) || !before.changesIn(treefile, changes)) return false;
    return commitMergedScan(out, treefile, changes, roots, keep) && allDirectories;
}
