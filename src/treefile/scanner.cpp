#include "treefile/scanner.h"

#include "match/excludelist.h"
#include "sys/dirwalk.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "treefile/scanmerge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

bool scanInterrupted();

// Lines are collected here and handed to the file in blocks of this size.
constexpr std::size_t BATCH_SIZE = std::size_t{64} * 1024;
// Walkers working at once. A scan spends most of its time in the kernel, and two walkers keep two
// cores busy there.
constexpr int WORKERS = 2;
// Descriptors a walker keeps open down one branch; below this depth directories are opened by their
// full path, so that no tree, however deep, runs out of descriptors. Less when the process may open
// few descriptors.
constexpr long FD_DEPTH_LIMIT = 256;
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

// Directories that are gone, or that may not be read, are left out as a matter of course.
bool skippable(int err)
{
    return err == EACCES || err == EPERM || err == ENOENT || err == ENOTDIR || err == ELOOP;
}

// The file system that a part of the walk lies on.
struct FileSystem
{
    std::uint64_t device = 0;
    FileSystemTraits traits;
};

struct Job;

// A piece of a subtree's lines in walk order: lines, then the path of a directory that was too long
// (here so that the report keeps its place among the others), then a subtree that another walker wrote.
struct Chunk
{
    std::string lines;
    std::string tooLong;
    Job* subtree = nullptr;
};

// A subtree that one walker writes: its top directory is open already. The lines wait in chunks until
// the writer takes them.
struct Job
{
    std::string path; // the top directory as the system names it
    Directory dir;
    bool special = false; // the path needs normalising
    bool trusted = false;
    std::uint64_t inode = 0; // what the parent listed the top directory with
    FileSystem fs;
    std::vector<Chunk> chunks; // guarded by the scan's mutex, as is done
    bool done = false;
};

class Walker;

// Writes the tree below one root with several walkers at once, in the order one walker would write it:
// depth first, every directory before those below it, the subdirectories of each in the byte order of their
// names. A walker that sees another waiting for work gives it a subtree that it has not entered yet and keeps
// its place in its own lines; the writer, on the calling thread, follows those places and writes every
// subtree where it belongs, as soon as what comes before it is written.
class Scan
{
  public:
    Scan(OutputFile& out, std::size_t offset, const ExcludeList& exclude, const NameSet& prune);

    // False when the walk lost part of the tree (reported): a directory that could not be opened or read
    // for any reason but a lack of permission, a failed write, an interruption.
    bool walkRoot(const std::string& root);

    // For the walkers.
    const std::size_t offset;
    const ExcludeList& exclude;
    const NameSet& prune;
    const Credentials credentials = currentCredentials();
    long fdDepthLimit() const { return fdDepthLimit_; }
    Progress progress;
    // Remote file systems are walked (QOPNETSCAN, or a root on one); else the mount points of those
    // known at the start, and the directories that hold them, so that they are never asked anything.
    bool walksRemote = false;
    std::unordered_set<std::string> remoteMounts, remoteParents;
    // Whether the walk stays out of a file system with these traits (its mount point is written).
    bool staysOut(const FileSystemTraits& traits) const
    {
        return traits.isVirtual || (traits.isRemote && !walksRemote);
    }

    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Ends the walk: the first loss is reported with the directory where it happened.
    void lose(int err, const std::string& where);
    bool wantsWork() const { return wantWork_.load(std::memory_order_relaxed); }
    // Queues job for a waiting walker; the number by which the giver names it in deliver().
    std::uint64_t give(std::unique_ptr<Job> job);
    static constexpr std::uint64_t NO_SUBTREE = ~std::uint64_t{0};
    // Adds a chunk to job's lines; last marks the job done.
    void deliver(Job& job, std::string lines, std::string tooLong, std::uint64_t subtree, bool last);

  private:
    void work(Walker& walker);
    void write(Job& top);
    void put(const Chunk& chunk);
    void updateWant() { wantWork_.store(idle_ > 0 && queue_.empty(), std::memory_order_relaxed); }

    OutputFile& out_;
    int workers_ = 1;
    long fdDepthLimit_ = FD_DEPTH_LIMIT;
    std::atomic<bool> failed_{false};
    std::atomic<bool> wantWork_{false};
    std::mutex mutex_;
    std::condition_variable workCv_; // a job queued, or the walk over
    std::condition_variable outCv_;  // a chunk delivered, or a job done
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<Job*> queue_;
    int idle_ = 0; // walkers waiting for a job
    int busy_ = 0; // walkers on a job
};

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

// Walks the subtrees that the scan hands it. Paths are built by appending each entry's name to its
// parent's path in one buffer that grows and shrinks with the depth; nothing is allocated per
// directory.
//
// Where a file system keeps a directory's link count at 2 plus its subdirectories, a subdirectory with
// a count of 2 is written without being opened: its status and, where the permission bits leave it
// open, a check that it may be read take the place of opening, reading and closing it.
class Walker
{
  public:
    explicit Walker(Scan& scan) : scan_(scan), exclude_(scan.exclude), prune_(scan.prune)
    {
        raw_.reserve(2 * QOP_MAXPATH);
        batch_.reserve(BATCH_SIZE + QOP_MAXPATH);
    }

    void walk(Job& job)
    {
        job_ = &job;
        if (!scan_.failed()) {
            raw_ = job.path;
            emit(job.special);
            if (!job.fs.traits.isVirtual) walkBelow(job.dir, 1, job.special, job.trusted, job.inode, job.fs);
        }
        job.dir.close();
        Job* done = job_;
        job_ = nullptr;
        deliver({}, Scan::NO_SUBTREE, true, *done);
    }

  private:
    // What is known of a pending subdirectory.
    enum Kind : char {
        PLAIN,  // to be opened and read
        LEAF,   // none below it, and it may be read: written without opening it
        MOUNT,  // on another device: its file system decides whether it is walked
        GIVEN,  // another walker's: its number stands where its inode number was
        REMOTE, // a remote file system's mount point: written, never opened
        PRUNED, // of a prune name: written, never opened
    };
    // A pending subdirectory in names_: inode number, kind, name, NUL.
    static constexpr std::size_t HEADER = sizeof(std::uint64_t) + 1;

    // One directory whose subdirectories are being visited.
    struct Frame
    {
        std::size_t next;      // the entry after the one being visited
        std::size_t candidate; // entries before it are not worth giving away
        std::size_t end;
        std::size_t base; // length of the directory's path in raw_
        Directory* dir;
        bool special;
        bool trusted;
        FileSystem fs;
    };

    void emit(bool special)
    {
        const std::string& path = storedForm(raw_, special, fixed_);
        if (scan_.offset == 0) {
            batch_.append(path);
        } else if (path.size() > scan_.offset) {
            batch_.append(path, scan_.offset, std::string::npos);
        }
        batch_.push_back('\n');
        if (++count_ % PROGRESS_EVERY == 0) scan_.progress.advance(PROGRESS_EVERY, raw_);
        if (batch_.size() >= BATCH_SIZE) deliver();
    }

    void deliver(std::string tooLong = {}, std::uint64_t subtree = Scan::NO_SUBTREE, bool last = false)
    {
        deliver(std::move(tooLong), subtree, last, *job_);
    }

    void deliver(std::string tooLong, std::uint64_t subtree, bool last, Job& job)
    {
        scan_.deliver(job, std::move(batch_), std::move(tooLong), subtree, last);
        batch_ = std::string();
        batch_.reserve(BATCH_SIZE + QOP_MAXPATH);
    }

    void lost(int err) { scan_.lose(err, raw_); }

    // Of a subdirectory on a file system that counts subdirectories in link counts.
    Kind classify(const Directory& dir, const char* name, std::uint64_t device, bool& gone) const
    {
        DirStatus status;
        int err = statusAt(dir, name, status);
        gone = false;
        // Any other failure is left to opening it, which reports it as it would anywhere else.
        if (err != 0) {
            gone = skippable(err);
            return PLAIN;
        }
        if (!status.isDirectory) {
            gone = true;
            return PLAIN;
        }
        if (status.device != device) return MOUNT;
        if (status.links != 2) return PLAIN;
        gone = !mayList(dir, name, status, scan_.credentials);
        return LEAF;
    }

    // Reads dir's subdirectories, then visits each. Their inode numbers, kinds and names wait in names_
    // above those of the levels further up, so one buffer serves the whole walk.
    void walkBelow(Directory& dir, long depth, bool special, bool trusted, std::uint64_t inode, FileSystem fs)
    {
        const std::size_t first = names_.size();
        const bool holdsRemote = !scan_.remoteParents.empty() && scan_.remoteParents.count(raw_) != 0;
        reader_.start(dir, trusted, inode);
        DirEntry entry;
        while (reader_.next(entry)) {
            if (!entry.isDirectory) continue;
            // A line end inside a name would split its line in the tree file.
            if (entry.name.find_first_of("\n\r") != std::string_view::npos) continue;
            // Names are looked at before anything else, so that a left-out directory costs no system call.
            if (exclude_.excludesName(entry.name)) continue;
            Kind kind = PLAIN;
            if (prune_.holds(entry.name)) {
                kind = PRUNED;
            } else if (holdsRemote && isRemoteMount(entry.name)) {
                kind = REMOTE;
            } else if (fs.traits.countsSubdirectories) {
                bool gone;
                kind = classify(dir, entry.name.data(), fs.device, gone);
                if (gone) continue;
            }
            names_.append(reinterpret_cast<const char*>(&entry.inode), sizeof entry.inode);
            names_.push_back(kind);
            names_.append(entry.name);
            names_.push_back('\0');
        }
        if (reader_.error() != 0) {
            lost(reader_.error());
            names_.resize(first);
            return;
        }
        trusted = reader_.trusted();
        if (!reader_.confirmed()) {
            // Listed under another number than its own: perhaps the root of another file system.
            DirStatus self;
            if (statusOf(dir, self) == 0 && self.device != fs.device) {
                fs.device = self.device;
                if (!fileSystemOf(dir, fs.traits)) fs.traits = {};
                if (scan_.staysOut(fs.traits)) {
                    names_.resize(first);
                    return;
                }
            }
        }
        if (depth >= scan_.fdDepthLimit()) dir.close();
        sortPending(first);

        Frame frame{first, first, names_.size(), raw_.size(), &dir, special, trusted, fs};
        frames_.push_back(&frame);
        for (std::size_t pos = first; pos < frame.end && !scan_.failed(); pos = frame.next) {
            frame.next = pos + HEADER + std::strlen(names_.data() + pos + HEADER) + 1;
            visit(frame, pos, depth);
            raw_.resize(frame.base);
        }
        frames_.pop_back();
        names_.resize(first);
    }

    // Puts the pending subdirectories from first on in the byte order of their names, so that the tree
    // file's lines come (but where one sibling's name is another's followed by a byte below '/') in
    // the order a match list is sorted into, and a search's matches need no sorting.
    void sortPending(std::size_t first)
    {
        order_.clear();
        bool sorted = true;
        for (std::size_t pos = first; pos < names_.size();) {
            std::string_view name(names_.data() + pos + HEADER);
            if (!order_.empty() && name < order_.back().name) sorted = false;
            order_.push_back({name, pos});
            pos += HEADER + name.size() + 1;
        }
        if (sorted) return;
        // char_traits<char> compares as unsigned char: the byte order.
        std::sort(order_.begin(), order_.end(),
                  [](const Pending& a, const Pending& b) { return a.name < b.name; });
        reordered_.clear();
        for (const Pending& p : order_)
            reordered_.append(names_, p.pos, HEADER + p.name.size() + 1);
        names_.replace(first, reordered_.size(), reordered_);
    }

    void visit(Frame& frame, std::size_t pos, long depth)
    {
        if (scanInterrupted()) {
            lost(0);
            return;
        }
        if (scan_.wantsWork()) handOff();
        std::uint64_t inode;
        std::memcpy(&inode, names_.data() + pos, sizeof inode);
        const Kind kind = static_cast<Kind>(names_[pos + sizeof inode]);
        if (kind == GIVEN) {
            deliver({}, inode);
            return;
        }
        std::string_view name(names_.data() + pos + HEADER, frame.next - pos - HEADER - 1);
        Directory& parent = *frame.dir;

        if (frame.base != 1) raw_.push_back('/');
        raw_.append(name);
        if (raw_.size() > QOP_MAXPATH - 1) {
            // No call takes such a path, so it has no line; reported for a directory that could have been
            // entered step by step (or that cannot be tried, its parent being known by path alone).
            if (kind == LEAF || kind == REMOTE || kind == PRUNED || !parent.isOpen() ||
                openChild(parent, pos).isOpen())
                deliver(raw_);
            return;
        }
        bool special = frame.special || name.find('\\') != std::string_view::npos;
        if (isExcluded(raw_, special, exclude_, fixed_)) return;
        if (kind == LEAF || kind == REMOTE || kind == PRUNED) {
            emit(special);
            return;
        }

        FileSystem fs = frame.fs;
        bool trusted = frame.trusted;
        if (kind == MOUNT) {
            Directory place =
                Directory::openForStatus(parent.isOpen() ? &parent : nullptr,
                                         parent.isOpen() ? names_.data() + pos + HEADER : raw_.c_str());
            DirStatus status;
            if (place.isOpen() && statusOf(place, status) == 0 && fileSystemOf(place, fs.traits)) {
                fs.device = status.device;
                if (scan_.staysOut(fs.traits)) {
                    // The mount point stays, as a place to go to; what the kernel shows in it, or a
                    // server, does not.
                    if (mayList(place, "", status, scan_.credentials)) emit(special);
                    return;
                }
                // A file system of its own: trust starts afresh from what it is.
                trusted = fs.traits.fillsWholeBlocks;
                inode = 0;
            } else {
                fs = frame.fs;
            }
        }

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
        emit(special);
        walkBelow(dir, depth + 1, special, trusted, inode, fs);
    }

    // Whether name, below the directory in raw_, is the mount point of a remote file system.
    bool isRemoteMount(std::string_view name)
    {
        probe_ = raw_;
        if (probe_.size() != 1) probe_.push_back('/');
        probe_.append(name);
        return scan_.remoteMounts.count(probe_) != 0;
    }

    // The entry at pos in names_, below parent or, when parent is closed, by its path in raw_.
    Directory openChild(const Directory& parent, std::size_t pos)
    {
        return parent.isOpen() ? Directory::open(&parent, names_.data() + pos + HEADER)
                               : Directory::open(nullptr, raw_.c_str());
    }

    // Gives a waiting walker the first pending subdirectory of the shallowest level that has one: the
    // biggest piece of work in sight, as a rule.
    void handOff()
    {
        for (Frame* frame : frames_) {
            frame->candidate = std::max(frame->candidate, frame->next);
            while (frame->candidate < frame->end) {
                std::size_t pos = frame->candidate;
                const char* name = names_.data() + pos + HEADER;
                frame->candidate = pos + HEADER + std::strlen(name) + 1;
                if (names_[pos + HEADER - 1] == PLAIN && give(*frame, pos, name)) return;
            }
        }
    }

    // Opens the pending entry at pos of frame and makes it a job; false when it is better left to the
    // ordinary visit (which reports what there is to report).
    bool give(Frame& frame, std::size_t pos, const char* name)
    {
        std::string path(raw_, 0, frame.base);
        if (frame.base != 1) path.push_back('/');
        path.append(name);
        if (path.size() > QOP_MAXPATH - 1) return false;
        bool special = frame.special || std::strchr(name, '\\') != nullptr;
        if (isExcluded(path, special, exclude_, fixed_)) return false;
        Directory dir =
            frame.dir->isOpen() ? Directory::open(frame.dir, name) : Directory::open(nullptr, path.c_str());
        if (!dir.isOpen()) return false;
        auto job = std::make_unique<Job>();
        job->path = std::move(path);
        job->dir = std::move(dir);
        job->special = special;
        job->trusted = frame.trusted;
        std::memcpy(&job->inode, names_.data() + pos, sizeof job->inode);
        job->fs = frame.fs;
        std::uint64_t number = scan_.give(std::move(job));
        std::memcpy(names_.data() + pos, &number, sizeof number);
        names_[pos + HEADER - 1] = GIVEN;
        return true;
    }

    Scan& scan_;
    // Its own copies: the walkers check at the same time.
    const ExcludeList exclude_;
    const NameSet prune_;
    Job* job_ = nullptr;
    std::string raw_;   // the directory being visited, as the system names it
    std::string fixed_; // its normalised spelling, when that differs
    std::string probe_; // a subdirectory's path, looked up among the remote mount points
    std::string names_; // pending subdirectories of every level
    std::string batch_;
    std::vector<Frame*> frames_; // the levels being visited, the top first
    struct Pending
    {
        std::string_view name;
        std::size_t pos;
    };
    std::vector<Pending> order_; // for sorting one level's pending subdirectories
    std::string reordered_;
    DirReader reader_;
    unsigned long count_ = 0;
};

Scan::Scan(OutputFile& out, std::size_t offset_, const ExcludeList& exclude_, const NameSet& prune_)
    : offset(offset_), exclude(exclude_), prune(prune_), out_(out)
{
    // Leave room for the standard descriptors, the tree file, its lock and the caller's own.
    long long limit = 1024;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0)
        limit = rl.rlim_cur == RLIM_INFINITY ? 1 << 20
                                             : static_cast<long long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
    workers_ = limit >= 64 && std::thread::hardware_concurrency() != 1 ? WORKERS : 1;
    fdDepthLimit_ = static_cast<long>(std::clamp<long long>((limit - 32) / workers_, 4, FD_DEPTH_LIMIT));
}

void Scan::lose(int err, const std::string& where)
{
    if (failed_.exchange(true)) return;
    if (err != 0)
        progress.report(
            [&] { printError("Unable to read directory %s: %s\n", where.c_str(), errorText(err)); });
    else
        progress.clear();
}

std::uint64_t Scan::give(std::unique_ptr<Job> job)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(job.get());
    jobs_.push_back(std::move(job));
    updateWant();
    workCv_.notify_one();
    return jobs_.size() - 1;
}

void Scan::deliver(Job& job, std::string lines, std::string tooLong, std::uint64_t subtree, bool last)
{
    if (workers_ == 1) {
        // One walker, on this thread: nothing is ever given away, so every chunk is the next one.
        put({std::move(lines), std::move(tooLong), nullptr});
        job.done = last;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!lines.empty() || !tooLong.empty() || subtree != NO_SUBTREE)
            job.chunks.push_back({std::move(lines), std::move(tooLong),
                                  subtree == NO_SUBTREE ? nullptr : jobs_[subtree].get()});
        if (last) job.done = true;
    }
    outCv_.notify_one();
}

void Scan::work(Walker& walker)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (busy_ == 0) break;
            ++idle_;
            updateWant();
            workCv_.wait(lock);
            --idle_;
            updateWant();
            continue;
        }
        Job* job = queue_.back();
        queue_.pop_back();
        ++busy_;
        updateWant();
        lock.unlock();
        walker.walk(*job);
        lock.lock();
        --busy_;
        if (busy_ == 0 && queue_.empty()) workCv_.notify_all();
    }
}

void Scan::put(const Chunk& chunk)
{
    if (!chunk.lines.empty() && !failed() && !out_.write(chunk.lines.data(), chunk.lines.size())) lose(0, {});
    if (!chunk.tooLong.empty()) {
        progress.report([&] {
            printError("Path longer than %zu bytes left out of the tree file: %s\n", QOP_MAXPATH - 1,
                       chunk.tooLong.c_str());
        });
    }
}

void Scan::write(Job& top)
{
    // The jobs whose lines are being written, each with its next chunk: a subtree's lines go out where
    // its giver left its place, before the giver's lines after that place.
    std::vector<std::pair<Job*, std::size_t>> open{{&top, 0}};
    std::unique_lock lock(mutex_);
    while (!open.empty()) {
        Job* job = open.back().first;
        if (open.back().second < job->chunks.size()) {
            Chunk chunk = std::move(job->chunks[open.back().second++]);
            lock.unlock();
            put(chunk);
            lock.lock();
            if (chunk.subtree) open.emplace_back(chunk.subtree, 0);
        } else if (job->done) {
            job->chunks = {};
            open.pop_back();
        } else {
            outCv_.wait(lock);
        }
    }
}

bool Scan::walkRoot(const std::string& root)
{
    // The root is entered by name so that its line is the directory as the system names it.
    if (!reportIfFailed(changeDirectory(root))) return false;
    auto top = std::make_unique<Job>();
    if (!getCurrentDirectory(top->path)) return false;
    top->special = needsFixing(top->path);
    std::string scratch;
    if (isExcluded(top->path, top->special, exclude, scratch)) return true;
    top->dir = Directory::open(nullptr, ".");
    if (!top->dir.isOpen()) {
        lose(errno, top->path);
        return false;
    }
    DirStatus status;
    if (statusOf(top->dir, status) == 0) top->fs.device = status.device;
    fileSystemOf(top->dir, top->fs.traits);
    top->trusted = top->fs.traits.fillsWholeBlocks;
    const char* netScan = std::getenv("QOPNETSCAN");
    walksRemote = top->fs.traits.isRemote || (netScan && *netScan && std::strcmp(netScan, "0") != 0);
    if (!walksRemote) {
        for (std::string& point : remoteMountPoints()) {
            remoteParents.insert(point.substr(0, std::max<std::size_t>(point.rfind('/'), 1)));
            remoteMounts.insert(std::move(point));
        }
    }
    Job& first = *top;
    jobs_.push_back(std::move(top));
    queue_.push_back(&first);

    std::vector<std::unique_ptr<Walker>> walkers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers_ && workers_ > 1; ++i) {
        walkers.push_back(std::make_unique<Walker>(*this));
        try {
            threads.emplace_back([this, walker = walkers.back().get()] { work(*walker); });
        } catch (const std::system_error&) {
            walkers.pop_back();
            break;
        }
    }
    if (threads.empty()) {
        // One walker on this thread, writing as it goes.
        workers_ = 1;
        Walker walker(*this);
        work(walker);
    } else {
        write(first);
        for (std::thread& thread : threads)
            thread.join();
    }
    return !failed();
}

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
            Scan scan(out, offset, excludes, prune);
            ok = scan.walkRoot(root);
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
