#include "sys/treewalk.h"

#include "sys/dirwalk.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Lines are collected here and handed to the file in blocks of this size.
constexpr std::size_t BATCH_SIZE = std::size_t{64} * 1024;
// Walkers working at once. A walk spends most of its time in the kernel, and two walkers keep two
// cores busy there.
constexpr int WORKERS = 2;
// Descriptors a walker keeps open down one branch; below this depth directories are opened by their
// full path, so that no tree, however deep, runs out of descriptors. Less when the process may open
// few descriptors.
constexpr long FD_DEPTH_LIMIT = 256;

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

// A piece of a subtree's records in walk order: records, then the path of a directory that was too long
// (here so that the report keeps its place among the others), then a subtree that another walker wrote.
struct Chunk
{
    std::string lines;
    std::string tooLong;
    Job* subtree = nullptr;
};

// A subtree that one walker writes: its top directory is open already. The records wait in chunks until
// the writer takes them.
struct Job
{
    std::string path; // the top directory as the system names it
    Directory dir;
    bool trusted = false;
    std::uint64_t inode = 0; // what the parent listed the top directory with
    FileSystem fs;
    std::vector<Chunk> chunks; // guarded by the walk's mutex, as is done
    bool done = false;
};

class Walker;

// Walks the tree below one root with several walkers at once, in the order one walker would walk it:
// depth first, every directory before those below it, the subdirectories of each in the byte order of their
// names. A walker that sees another waiting for work gives it a subtree that it has not entered yet and keeps
// its place in its own records; the writer, on the calling thread, follows those places and writes every
// subtree where it belongs, as soon as what comes before it is written.
class Walk
{
  public:
    Walk(TreeVisitor& visitor, TreeWalkOutput& output);

    // False when the walk lost part of the tree (reported): a directory that could not be opened or read
    // for any reason but a lack of permission, a failed write, an interruption.
    bool walkRoot(const std::string& root, bool enterRemote);

    // For the walkers.
    const Credentials credentials = currentCredentials();
    long fdDepthLimit() const { return fdDepthLimit_; }
    // Remote file systems are walked (QOPNETSCAN, or a root on one); else the mount points of those
    // known at the start, and the directories that hold them, so that they are never asked anything.
    bool walksRemote = false;
    std::unordered_set<std::string> remoteMounts, remoteParents;
    // Whether the walk stays out of a file system with these traits (its mount point is visited).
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

    TreeVisitor& visitor_;
    TreeWalkOutput& output_;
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

// Walks the subtrees that the walk hands it. Paths are built by appending each entry's name to its
// parent's path in one buffer that grows and shrinks with the depth; nothing is allocated per
// directory.
//
// Where a file system keeps a directory's link count at 2 plus its subdirectories, a subdirectory with
// a count of 2 is visited without being opened: its status and, where the permission bits leave it
// open, a check that it may be read take the place of opening, reading and closing it.
class Walker
{
  public:
    Walker(Walk& walk, TreeVisitor& visitor) : walk_(walk), visitor_(visitor)
    {
        raw_.reserve(2 * QOP_MAXPATH);
        batch_.reserve(BATCH_SIZE + QOP_MAXPATH);
    }

    void walk(Job& job)
    {
        job_ = &job;
        if (!walk_.failed()) {
            raw_ = job.path;
            emit();
            if (!job.fs.traits.isVirtual) walkBelow(job.dir, 1, job.trusted, job.inode, job.fs);
        }
        job.dir.close();
        Job* done = job_;
        job_ = nullptr;
        deliver({}, Walk::NO_SUBTREE, true, *done);
    }

  private:
    // What is known of a pending subdirectory.
    enum Kind : char {
        PLAIN,  // to be opened and read
        LEAF,   // none below it, and it may be read: visited without opening it
        MOUNT,  // on another device: its file system decides whether it is walked
        GIVEN,  // another walker's: its number stands where its inode number was
        REMOTE, // a remote file system's mount point: visited, never opened
        VISIT,  // to be visited, never opened: the visitor's verdict on its name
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
        bool trusted;
        FileSystem fs;
    };

    void emit()
    {
        visitor_.found(raw_, batch_);
        if (batch_.size() >= BATCH_SIZE) deliver();
    }

    void deliver(std::string tooLong = {}, std::uint64_t subtree = Walk::NO_SUBTREE, bool last = false)
    {
        deliver(std::move(tooLong), subtree, last, *job_);
    }

    void deliver(std::string tooLong, std::uint64_t subtree, bool last, Job& job)
    {
        walk_.deliver(job, std::move(batch_), std::move(tooLong), subtree, last);
        batch_ = std::string();
        batch_.reserve(BATCH_SIZE + QOP_MAXPATH);
    }

    void lost(int err) { walk_.lose(err, raw_); }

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
        gone = !mayList(dir, name, status, walk_.credentials);
        return LEAF;
    }

    // Reads dir's subdirectories, then visits each. Their inode numbers, kinds and names wait in names_
    // above those of the levels further up, so one buffer serves the whole walk.
    void walkBelow(Directory& dir, long depth, bool trusted, std::uint64_t inode, FileSystem fs)
    {
        const std::size_t first = names_.size();
        const bool holdsRemote = !walk_.remoteParents.empty() && walk_.remoteParents.count(raw_) != 0;
        reader_.start(dir, trusted, inode);
        DirEntry entry;
        while (reader_.next(entry)) {
            if (!entry.isDirectory) continue;
            // Names are looked at before anything else, so that a left-out directory costs no system call.
            const TreeVisitor::NameVerdict verdict = visitor_.byName(entry.name);
            if (verdict == TreeVisitor::NameVerdict::LeaveOut) continue;
            Kind kind = PLAIN;
            if (verdict == TreeVisitor::NameVerdict::Visit) {
                kind = VISIT;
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
                if (walk_.staysOut(fs.traits)) {
                    names_.resize(first);
                    return;
                }
            }
        }
        if (depth >= walk_.fdDepthLimit()) dir.close();
        sortPending(first);

        Frame frame{first, first, names_.size(), raw_.size(), &dir, trusted, fs};
        frames_.push_back(&frame);
        for (std::size_t pos = first; pos < frame.end && !walk_.failed(); pos = frame.next) {
            frame.next = pos + HEADER + std::strlen(names_.data() + pos + HEADER) + 1;
            visit(frame, pos, depth);
            raw_.resize(frame.base);
        }
        frames_.pop_back();
        names_.resize(first);
    }

    // Puts the pending subdirectories from first on in the byte order of their names, so that whole paths
    // come (but where one sibling's name is another's followed by a byte below '/') in the order a sorted
    // list of them has: a tree file's lines, and so a search's matches, need no sorting.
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
        if (visitor_.interrupted()) {
            lost(0);
            return;
        }
        if (walk_.wantsWork()) handOff();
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
            // No call takes such a path, so it has no record; reported for a directory that could have been
            // entered step by step (or that cannot be tried, its parent being known by path alone).
            if (kind == LEAF || kind == REMOTE || kind == VISIT || !parent.isOpen() ||
                openChild(parent, pos).isOpen())
                deliver(raw_);
            return;
        }
        if (visitor_.leavesOut(raw_)) return;
        if (kind == LEAF || kind == REMOTE || kind == VISIT) {
            emit();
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
                if (walk_.staysOut(fs.traits)) {
                    // The mount point stays, as a place to go to; what the kernel shows in it, or a
                    // server, does not.
                    if (mayList(place, "", status, walk_.credentials)) emit();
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
        emit();
        walkBelow(dir, depth + 1, trusted, inode, fs);
    }

    // Whether name, below the directory in raw_, is the mount point of a remote file system.
    bool isRemoteMount(std::string_view name)
    {
        probe_ = raw_;
        if (probe_.size() != 1) probe_.push_back('/');
        probe_.append(name);
        return walk_.remoteMounts.count(probe_) != 0;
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
        if (visitor_.leavesOut(path)) return false;
        Directory dir =
            frame.dir->isOpen() ? Directory::open(frame.dir, name) : Directory::open(nullptr, path.c_str());
        if (!dir.isOpen()) return false;
        auto job = std::make_unique<Job>();
        job->path = std::move(path);
        job->dir = std::move(dir);
        job->trusted = frame.trusted;
        std::memcpy(&job->inode, names_.data() + pos, sizeof job->inode);
        job->fs = frame.fs;
        std::uint64_t number = walk_.give(std::move(job));
        std::memcpy(names_.data() + pos, &number, sizeof number);
        names_[pos + HEADER - 1] = GIVEN;
        return true;
    }

    Walk& walk_;
    TreeVisitor& visitor_;
    Job* job_ = nullptr;
    std::string raw_;   // the directory being visited, as the system names it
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
};

Walk::Walk(TreeVisitor& visitor, TreeWalkOutput& output) : visitor_(visitor), output_(output)
{
    // Leave room for the standard descriptors and the caller's own.
    long long limit = 1024;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0)
        limit = rl.rlim_cur == RLIM_INFINITY ? 1 << 20
                                             : static_cast<long long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
    workers_ = limit >= 64 && std::thread::hardware_concurrency() != 1 ? WORKERS : 1;
    fdDepthLimit_ = static_cast<long>(std::clamp<long long>((limit - 32) / workers_, 4, FD_DEPTH_LIMIT));
}

void Walk::lose(int err, const std::string& where)
{
    if (failed_.exchange(true)) return;
    output_.lost(err, where);
}

std::uint64_t Walk::give(std::unique_ptr<Job> job)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(job.get());
    jobs_.push_back(std::move(job));
    updateWant();
    workCv_.notify_one();
    return jobs_.size() - 1;
}

void Walk::deliver(Job& job, std::string lines, std::string tooLong, std::uint64_t subtree, bool last)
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

void Walk::work(Walker& walker)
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

void Walk::put(const Chunk& chunk)
{
    if (!chunk.lines.empty() && !failed() && !output_.write(chunk.lines)) lose(0, {});
    if (!chunk.tooLong.empty()) output_.tooLong(chunk.tooLong);
}

void Walk::write(Job& top)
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

bool Walk::walkRoot(const std::string& root, bool enterRemote)
{
    // The root is entered by name so that its path is the directory as the system names it.
    if (!reportIfFailed(changeDirectory(root))) return false;
    auto top = std::make_unique<Job>();
    if (!getCurrentDirectory(top->path)) return false;
    if (visitor_.leavesOut(top->path)) return true;
    top->dir = Directory::open(nullptr, ".");
    if (!top->dir.isOpen()) {
        lose(errno, top->path);
        return false;
    }
    DirStatus status;
    if (statusOf(top->dir, status) == 0) top->fs.device = status.device;
    fileSystemOf(top->dir, top->fs.traits);
    top->trusted = top->fs.traits.fillsWholeBlocks;
    walksRemote = top->fs.traits.isRemote || enterRemote;
    if (!walksRemote) {
        for (std::string& point : remoteMountPoints()) {
            remoteParents.insert(point.substr(0, std::max<std::size_t>(point.rfind('/'), 1)));
            remoteMounts.insert(std::move(point));
        }
    }
    Job& first = *top;
    jobs_.push_back(std::move(top));
    queue_.push_back(&first);

    // Each walker asks a visitor of its own: they ask at the same time.
    std::vector<std::unique_ptr<TreeVisitor>> visitors;
    std::vector<std::unique_ptr<Walker>> walkers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers_ && workers_ > 1; ++i) {
        visitors.push_back(visitor_.clone());
        walkers.push_back(std::make_unique<Walker>(*this, *visitors.back()));
        try {
            threads.emplace_back([this, walker = walkers.back().get()] { work(*walker); });
        } catch (const std::system_error&) {
            walkers.pop_back();
            visitors.pop_back();
            break;
        }
    }
    if (threads.empty()) {
        // One walker on this thread, writing as it goes.
        workers_ = 1;
        Walker walker(*this, visitor_);
        work(walker);
    } else {
        write(first);
        for (std::thread& thread : threads)
            thread.join();
    }
    return !failed();
}

} // namespace

bool walkTree(const std::string& root, TreeVisitor& visitor, TreeWalkOutput& output, bool enterRemote)
{
    return Walk(visitor, output).walkRoot(root, enterRemote);
}
