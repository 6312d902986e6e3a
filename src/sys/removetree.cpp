#include "sys/removetree.h"

#include "sys/dirwalk.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/mounttable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isConfirmed(const struct stat& st, const DirIdentity& confirmed)
{
    return st.st_dev == confirmed.dev && st.st_ino == confirmed.ino;
}

void refuse(const std::string& name)
{
    printError("%s is the root directory: refusing to remove it recursively.\n", name.c_str());
}

// One directory on the way down: where the walk must arrive when it climbs back by "..", its name in
// its parent, how long its path is, and the subdirectories still to be removed (the next one last).
struct Level
{
    struct stat id;
    std::string name;
    std::size_t pathLength;
    std::vector<std::string> subdirs;
    bool keeps = false; // something in it is still there
    bool whole = false; // not read to its end
};

// Depth first below the top directory, one level open at a time: a tree deeper than the descriptor
// limit is removed as well as a flat one. Paths are kept for the messages and the mount table only.
class Removal
{
  public:
    Removal(const std::string& top, const struct stat& topId, const struct stat& root,
            std::unordered_set<std::string> mountPoints)
        : path_(top), top_(topId), root_(root), mountPoints_(std::move(mountPoints))
    {
    }

    TreeRemoval run(Directory dir)
    {
        TreeRemoval done;
        done.started = true;
        levels_.push_back({top_, path_, path_.size(), {}});
        removeFiles(dir, levels_.back());
        for (;;) {
            Level& cur = levels_.back();
            if (!cur.subdirs.empty()) {
                std::string name = std::move(cur.subdirs.back());
                cur.subdirs.pop_back();
                path_.resize(cur.pathLength);
                path_ += '/';
                path_ += name;
                Directory sub;
                struct stat st;
                switch (enter(dir, name, sub, st)) {
                case Entered:
                    dir = std::move(sub);
                    levels_.push_back({st, std::move(name), path_.size(), {}});
                    removeFiles(dir, levels_.back());
                    break;
                case Gone:
                    break;
                case Left:
                    cur.keeps = true;
                    done.left.push_back({path_, true});
                    break;
                }
                continue;
            }
            path_.resize(cur.pathLength);
            if (levels_.size() == 1) break;
            // Back up by "..": it must be the directory the walk came down from, or the tree has been
            // moved meanwhile and the names below would be looked up somewhere else.
            Directory up = Directory::open(&dir, "..");
            struct stat st;
            if (!up.isOpen() || fstat(up.fd(), &st) != 0 || !sameFile(st, levels_[levels_.size() - 2].id)) {
                printError("%s was moved during the removal: stopping there.\n", path_.c_str());
                // Whatever the levels on the way down still hold stays where it is.
                for (const Level& l : levels_)
                    done.left.push_back({path_.substr(0, l.pathLength), true});
                return done;
            }
            dir = std::move(up);
            bool keep = cur.keeps;
            const bool whole = cur.whole;
            const std::string name = std::move(cur.name);
            levels_.pop_back();
            if (!keep) {
                int err = removeEmptyDirectoryAt(dir, name.c_str());
                if (err != 0 && err != ENOENT) {
                    printError("Unable to remove directory %s: %s\n", path_.c_str(), errorText(err));
                    keep = true;
                }
            }
            if (keep) {
                levels_.back().keeps = true;
                done.left.push_back({path_, whole});
            }
        }
        done.emptied = !levels_[0].keeps;
        if (!done.emptied) done.left.push_back({path_, levels_[0].whole});
        return done;
    }

  private:
    enum Entry { Entered, Gone, Left };

    // Opens the subdirectory name of dir (path_ is its path) to be emptied, unless it must be left:
    // a link or a file now in its place, the root, another file system, or a directory that cannot be
    // searched (which goes if it is empty).
    Entry enter(const Directory& dir, const std::string& name, Directory& sub, struct stat& st)
    {
        // Only a place at first: looking at a mount point does not trigger an automount.
        Directory place = Directory::openForStatus(&dir, name.c_str());
        int err = 0;
        if (!place.isOpen())
            err = errno;
        else if (fstat(place.fd(), &st) != 0)
            err = errno;
        else if (!S_ISDIR(st.st_mode))
            err = ENOTDIR;
        if (err == ENOENT) return Gone;
        if (err == 0 && sameFile(st, root_)) {
            refuse(path_);
            return Left;
        }
        if (err == 0 && (st.st_dev != top_.st_dev || mountPoints_.contains(path_))) {
            printError("%s is a mount point: left in place.\n", path_.c_str());
            return Left;
        }
        // Looking up "." in it needs the permission to search it, which the walk needs to remove
        // anything inside and to climb back out.
        if (err == 0) {
            sub = Directory::open(&place, ".");
            if (sub.isOpen()) return Entered;
            err = errno;
            if (removeEmptyDirectoryAt(dir, name.c_str()) == 0) return Gone;
        }
        printError("Unable to change to directory %s: %s\n", path_.c_str(), errorText(err));
        return Left;
    }

    // Removes the files of the level's directory and gives its subdirectories, in the order the system
    // lists them. Reading the whole listing first keeps the enumeration clear of the removals.
    void removeFiles(const Directory& dir, Level& level)
    {
        std::vector<std::string> files;
        reader_.start(dir);
        DirEntry entry;
        while (reader_.next(entry))
            (entry.isDirectory ? level.subdirs : files).emplace_back(entry.name);
        if (reader_.error() != 0) {
            printError("Unable to read directory %s: %s\n", path_.c_str(), errorText(reader_.error()));
            level.keeps = level.whole = true;
        }
        for (const std::string& f : files) {
            int err = removeFileAt(dir, f.c_str());
            if (err == 0 || err == ENOENT) continue;
            printError("Unable to remove file %s/%s: %s\n", path_.c_str(), f.c_str(), errorText(err));
            level.keeps = true;
        }
        std::reverse(level.subdirs.begin(), level.subdirs.end());
    }

    std::string path_; // of the directory the walk is at, or of the subdirectory it looks at
    const struct stat top_;
    const struct stat root_;
    const std::unordered_set<std::string> mountPoints_; // spelled as the paths of the walk
    std::vector<Level> levels_;
    DirReader reader_;
};

// The path of an open directory as the system gives it, or "" when it cannot tell.
std::string pathOf(const Directory& dir)
{
    std::string proc = "/proc/self/fd/" + std::to_string(dir.fd());
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(proc.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    return target;
}

} // namespace

std::optional<DirIdentity> identifyDirectory(const std::string& dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        printError("%s: %s\n", dir.c_str(), errorText(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) {
        printInfo("%s is not a directory.\n", dir.c_str());
        return std::nullopt;
    }
    return DirIdentity{st.st_dev, st.st_ino};
}

bool refusedAsRoot(const std::string& dir)
{
    struct stat root, st;
    if (stat("/", &root) != 0 || stat(dir.c_str(), &st) != 0 || !sameFile(st, root)) return false;
    refuse(dir);
    return true;
}

TreeRemoval removeTree(const std::string& dir, const DirIdentity& confirmed)
{
    int err = 0;
    std::optional<std::vector<Mount>> mounts = readMountTable(err);
    if (!mounts) {
        // Without it a bind mount below dir cannot be told from an ordinary directory.
        printError("Unable to read the mount table /proc/self/mountinfo: %s: nothing was removed.\n",
                   errorText(err));
        return {};
    }
    std::vector<std::string> mountPoints;
    for (Mount& mount : *mounts)
        mountPoints.push_back(std::move(mount.point));
    return removeTree(dir, confirmed, mountPoints);
}

TreeRemoval removeTree(const std::string& dir, const DirIdentity& confirmed,
                       const std::vector<std::string>& mountPoints)
{
    // Only a place at first, so that a directory that cannot be searched is still compared.
    Directory place = Directory::openForStatus(nullptr, dir.c_str());
    if (!place.isOpen() && errno != ENOENT && errno != ENOTDIR) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return {};
    }
    struct stat st;
    // Compared on the descriptor that the walk will use, so no swap after the check can matter.
    if (!place.isOpen() || fstat(place.fd(), &st) != 0 || !isConfirmed(st, confirmed)) {
        printError("%s has changed since the removal was confirmed: nothing was removed.\n", dir.c_str());
        return {};
    }
    struct stat root;
    if (stat("/", &root) != 0 || sameFile(st, root)) {
        refuse(dir);
        return {};
    }
    Directory top = Directory::open(&place, ".");
    if (!top.isOpen()) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return {};
    }
    // The walk spells paths from dir, the mount table from the root: what lies below the directory's
    // own path is respelled below dir.
    std::string spelled = dir;
    while (spelled.size() > 1 && spelled.back() == '/')
        spelled.pop_back();
    std::string real = pathOf(top);
    if (real.empty()) real = spelled;
    std::unordered_set<std::string> below;
    for (const std::string& m : mountPoints)
        if (m.size() > real.size() && m.starts_with(real) && m[real.size()] == '/')
            below.insert(spelled + m.substr(real.size()));
    return Removal(spelled, st, root, std::move(below)).run(std::move(top));
}
