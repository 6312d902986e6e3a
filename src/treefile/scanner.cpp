#include "treefile/scanner.h"

#include "match/scanfile.h"
#include "sys/dirwalk.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/pathbuf.h"
#include "treefile/path.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool scanInterrupted();

// Lines are collected here and handed to the file in blocks of this size.
constexpr std::size_t BATCH_SIZE = 64 * 1024;
// Descriptors kept open down one branch; below this depth directories are opened by their full path,
// so that no tree, however deep, runs out of descriptors.
constexpr int FD_DEPTH_LIMIT = 256;
// The progress line is redrawn at most this often, and the clock is read once per PROGRESS_EVERY
// directories only.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);
constexpr unsigned PROGRESS_EVERY = 256;

// Shows on a terminal's error output how far the scan has come; silent anywhere else.
class Progress
{
  public:
    Progress() : columns_(errorTerminalColumns()), last_(std::chrono::steady_clock::now()) {}
    ~Progress() { clear(); }

    void tick(const std::string& current)
    {
        ++count_;
        if (columns_ <= 0 || count_ % PROGRESS_EVERY != 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < PROGRESS_INTERVAL) return;
        last_ = now;
        draw(current);
    }

    // Before a message is written, so that it starts on a clean line.
    void clear()
    {
        if (!shown_) return;
        printErrorTail("\r\033[K");
        shown_ = false;
    }

  private:
    void draw(const std::string& current)
    {
        char head[48];
        int n = std::snprintf(head, sizeof head, "%lu directories  ", static_cast<unsigned long>(count_));
        std::size_t room = static_cast<std::size_t>(columns_) - 1;
        std::string_view path(current);
        if (static_cast<std::size_t>(n) >= room) {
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

    int columns_;
    unsigned long count_ = 0;
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
};

// Writes the tree below one root. Paths are built by appending each entry's name to its parent's
// path in one buffer that grows and shrinks with the depth; nothing is allocated per directory.
class Walker
{
  public:
    Walker(OutputFile& out, std::size_t offset, int homeDefined, const nameset& exclude)
        : out_(out), offset_(offset), homeDefined_(homeDefined), exclude_(exclude)
    {
        raw_.reserve(2 * QOP_MAXPATH);
        batch_.reserve(BATCH_SIZE + QOP_MAXPATH);
    }

    // The root: entered by name so that its line is the directory as the system names it. False when
    // the walk lost part of the tree (reported): a directory that could not be opened or read for any
    // reason but a lack of permission, a failed write, an interruption.
    bool walkRoot(const std::string& root)
    {
        if (changeDirectory(root, false) != 0) return false;
        if (!getCurrentDirectory(raw_)) {
            tooLong(root);
            return false;
        }
        bool special = needsFixing(raw_);
        if (excluded(special)) return true;
        if (!emit(special)) return false;
        progress_.tick(raw_);
        Directory dir = Directory::open(nullptr, ".");
        if (!dir.isOpen()) {
            lost(errno);
            return false;
        }
        walkBelow(dir, 1, special, fillsWholeBlocks(dir), 0);
        return !failed_;
    }

    // Hands the last lines to the file; false when that write failed.
    bool flush()
    {
        if (batch_.empty()) return true;
        bool ok = out_.write(batch_.data(), batch_.size());
        batch_.clear();
        if (!ok) progress_.clear();
        return ok;
    }

  private:
    // A path that qop_fixpath would change: a backslash in a name, or no leading '/'.
    static bool needsFixing(std::string_view path)
    {
        return path.empty() || path[0] != '/' || path.find('\\') != std::string_view::npos;
    }

    // The path as stored: raw_ itself unless it must be normalised.
    const std::string& written(bool special)
    {
        if (!special) return raw_;
        fixed_ = raw_;
        qop_fixpath(fixed_, QOP_MAXPATH);
        stripDrive(fixed_, homeDefined_);
        return fixed_;
    }

    bool excluded(bool special)
    {
        return !exclude_.array.empty() && banIndex(written(special), exclude_) != -1;
    }

    // Ends the walk: the first loss is reported with the directory where it happened.
    void lost(int err)
    {
        if (failed_) return;
        failed_ = true;
        progress_.clear();
        if (err != 0) printError("Unable to read directory %s: %s\n", raw_.c_str(), errorText(err));
    }

    // Directories that are gone, or that may not be read, are left out as a matter of course.
    static bool skippable(int err)
    {
        return err == EACCES || err == EPERM || err == ENOENT || err == ENOTDIR || err == ELOOP;
    }

    bool emit(bool special)
    {
        const std::string& path = written(special);
        if (offset_ == 0) {
            batch_.append(path);
        } else if (path.size() > offset_) {
            batch_.append(path, offset_, std::string::npos);
        }
        batch_.push_back('\n');
        if (batch_.size() < BATCH_SIZE || flush()) return true;
        lost(0);
        return false;
    }

    void tooLong(const std::string& name)
    {
        progress_.clear();
        printError("finddirs(): can't determine path in directory %s\n", name.c_str());
        printError("path probably too long.\n");
    }

    // Reads dir's subdirectories, then visits each. Their inode numbers and names wait in names_ above
    // those of the levels further up, so one buffer serves the whole walk.
    void walkBelow(Directory& dir, int depth, bool special, bool trusted, std::uint64_t inode)
    {
        const std::size_t first = names_.size();
        reader_.start(dir, trusted, inode);
        DirEntry entry;
        while (reader_.next(entry)) {
            if (!entry.isDirectory) continue;
            names_.append(reinterpret_cast<const char*>(&entry.inode), sizeof entry.inode);
            names_.append(entry.name);
            names_.push_back('\0');
        }
        if (reader_.error() != 0) {
            lost(reader_.error());
            names_.resize(first);
            return;
        }
        trusted = reader_.trusted();
        if (depth >= FD_DEPTH_LIMIT) dir.close();

        const std::size_t base = raw_.size();
        for (std::size_t pos = first; pos < names_.size() && !failed_;) {
            std::uint64_t childInode;
            std::memcpy(&childInode, names_.data() + pos, sizeof childInode);
            pos += sizeof childInode;
            std::size_t len = std::strlen(names_.data() + pos);
            visit(dir, pos, len, base, depth, special, trusted, childInode);
            raw_.resize(base);
            pos += len + 1;
        }
        names_.resize(first);
    }

    void visit(Directory& parent, std::size_t pos, std::size_t len, std::size_t base, int depth, bool special,
               bool trusted, std::uint64_t inode)
    {
        if (scanInterrupted()) {
            lost(0);
            return;
        }
        std::string_view name(names_.data() + pos, len);
        // A line end inside a name would split its line in the tree file.
        if (name.find_first_of("\n\r") != std::string_view::npos) return;

        if (base != 1) raw_.push_back('/');
        raw_.append(name);
        if (raw_.size() > QOP_MAXPATH - 1) {
            // Reported only for a directory that could have been entered.
            if (openChild(parent, pos).isOpen()) tooLong(std::string(name));
            return;
        }
        special = special || name.find('\\') != std::string_view::npos;
        if (excluded(special)) return;
        Directory dir = openChild(parent, pos);
        if (!dir.isOpen() && (errno == EMFILE || errno == ENFILE) && parent.isOpen()) {
            // Out of descriptors: the parent's entries are read already, so its own descriptor can go
            // and this level goes on by full paths.
            parent.close();
            dir = openChild(parent, pos);
        }
        if (!dir.isOpen()) {
            if (!skippable(errno)) lost(errno);
            return;
        }
        if (!emit(special)) return;
        progress_.tick(raw_);
        walkBelow(dir, depth + 1, special, trusted, inode);
    }

    Directory openChild(const Directory& parent, std::size_t pos)
    {
        return parent.isOpen() ? Directory::open(&parent, names_.data() + pos)
                               : Directory::open(nullptr, raw_.c_str());
    }

    OutputFile& out_;
    const std::size_t offset_;
    const int homeDefined_;
    const nameset& exclude_;
    std::string raw_;   // the directory being visited, as the system names it
    std::string fixed_; // its normalised spelling, when that differs
    std::string names_; // pending subdirectories of every level: inode number, name, NUL
    std::string batch_;
    DirReader reader_;
    Progress progress_;
    bool failed_ = false;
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
        boundedCopy(treefile, dir);
        boundedAppend(treefile, "/treedata.qop");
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
std::size_t relativeOffset(const std::string& root, const std::string& start, bool haveStart, int homeDefined)
{
    std::size_t offset = 0;
    if (changeDirectory(root, false) == 0) {
        std::string top;
        if (getCurPath(top, homeDefined)) offset = top.size() - (top.back() == '/' ? 1 : 0) + 1;
    }
    if (haveStart) changeDirectory(start, false);
    return offset;
}

} // namespace

bool scanDisk(std::string& root, std::string& treefile, int relative, int append, int& homeDefined,
              const nameset& exclude)
{
    nameset roots;
    addToNamesetArray(root, roots);
    bool scanned = scanDiskList(roots, treefile, relative, append, homeDefined, exclude);
    root = roots.array[0];
    return scanned;
}

bool scanDiskList(nameset& roots, std::string& treefile, int relative, int append, int& homeDefined,
                  const nameset& exclude)
{
    qop_fixpath(treefile, QOP_MAXPATH);
    std::string start;
    bool haveStart = getCurrentDirectory(start);
    InterruptGuard interrupts;
    FileLock lock;
    OutputFile out;
    bool ok = true;
    bool allDirectories = true;
    std::string walked; // the root of the last walk
    for (std::string& root : roots.array) {
        qop_fixpath(root, QOP_MAXPATH);
        if (!isDirectory(root, false)) {
            printInfo("%s is not a directory.\n", root.c_str());
            allDirectories = false;
            append = 1;
            continue;
        }
        printInfo("Please wait. Scanning disk. Building treedata-file %s from %s\n", treefile.c_str(),
                  root.c_str());
        int driveChanged = 0;
        std::string drive;
        changeDisk(root, driveChanged, drive, homeDefined);
        std::size_t offset = relative ? relativeOffset(root, start, haveStart, homeDefined) : 0;
        if (!out.isOpen() && !openTreeFile(out, lock, treefile, append)) return false;
        walked = root;
        {
            Walker walker(out, offset, homeDefined, exclude);
            ok = walker.walkRoot(root) && walker.flush();
        }
        if (haveStart) changeDirectory(start, false);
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
    return out.close() && allDirectories;
}
