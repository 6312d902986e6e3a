#include "sys/removetree.h"

#include "sys/fd.h"
#include "sys/fs.h"
#include "sys/messages.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void refuse(const std::string& name)
{
    printError("%s is the root directory: refusing to remove it recursively.\n", name.c_str());
}

// One directory on the way down: where the walk must arrive when it climbs back by "..", its name in
// its parent, and the subdirectories still to be removed (the next one last).
struct Level
{
    struct stat id;
    std::string name;
    std::vector<std::string> subdirs;
};

// Removes the files of the open directory fd and gives its subdirectories, in the order the system
// lists them. Reading the whole listing first keeps the enumeration clear of the removals.
void removeFiles(int fd, const std::string& name, std::vector<std::string>& subdirs)
{
    Fd dup(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    DIR* d = dup ? fdopendir(dup.get()) : nullptr;
    if (!d) {
        printError("Unable to read directory %s: %s\n", name.c_str(), errorText(errno));
        return;
    }
    dup.release(); // the stream's now
    std::vector<std::string> files;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            if (errno != 0) printError("Unable to read directory %s: %s\n", name.c_str(), errorText(errno));
            break;
        }
        if (isDotEntry(e->d_name)) continue;
        bool isDir;
        if (e->d_type != DT_UNKNOWN) {
            isDir = e->d_type == DT_DIR;
        } else {
            struct stat st;
            isDir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        (isDir ? subdirs : files).emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& f : files)
        if (unlinkat(fd, f.c_str(), 0) != 0)
            printError("Unable to remove file %s: %s\n", f.c_str(), errorText(errno));
    std::reverse(subdirs.begin(), subdirs.end());
}

void removeEmptied(int fd, const std::string& name)
{
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
        printError("Unable to remove directory %s: %s\n", name.c_str(), errorText(errno));
}

// Depth first below the open directory fd, one level open at a time: a tree deeper than the descriptor
// limit is removed as well as a flat one.
void removeContents(Fd fd, const struct stat& top, const std::string& topName, const struct stat& root)
{
    std::vector<Level> path;
    path.push_back({top, topName, {}});
    removeFiles(fd.get(), topName, path.back().subdirs);
    for (;;) {
        Level& cur = path.back();
        if (!cur.subdirs.empty()) {
            std::string name = std::move(cur.subdirs.back());
            cur.subdirs.pop_back();
            // O_NOFOLLOW: a directory swapped for a link since it was listed is not entered.
            Fd sub(openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {
                printError("Unable to change to directory %s: %s\n", name.c_str(), errorText(errno));
                removeEmptied(fd.get(), name);
                continue;
            }
            struct stat st;
            if (fstat(sub.get(), &st) != 0) {
                printError("Unable to change to directory %s: %s\n", name.c_str(), errorText(errno));
                continue;
            }
            if (sameFile(st, root)) {
                sub.reset();
                refuse(name);
                continue;
            }
            fd = std::move(sub);
            path.push_back({st, std::move(name), {}});
            removeFiles(fd.get(), path.back().name, path.back().subdirs);
            continue;
        }
        if (path.size() == 1) break;
        // Back up by "..": it must be the directory the walk came down from, or the tree has been
        // moved meanwhile and the names below would be looked up somewhere else.
        Fd up(openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!up || fstat(up.get(), &st) != 0 || !sameFile(st, path[path.size() - 2].id)) {
            printError("%s was moved during the removal: stopping there.\n", cur.name.c_str());
            break;
        }
        fd = std::move(up);
        std::string name = std::move(cur.name);
        path.pop_back();
        removeEmptied(fd.get(), name);
    }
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

bool removeTree(const std::string& dir, const DirIdentity& confirmed)
{
    Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd && errno != ELOOP && errno != ENOTDIR && errno != ENOENT) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return true;
    }
    // Compared on the descriptor that the walk will use, so no swap after the check can matter.
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_dev != confirmed.dev || st.st_ino != confirmed.ino) {
        printError("%s has changed since the removal was confirmed: nothing was removed.\n", dir.c_str());
        return false;
    }
    struct stat root;
    if (stat("/", &root) != 0 || sameFile(st, root)) {
        refuse(dir);
        return false;
    }
    removeContents(std::move(fd), st, dir, root);
    return true;
}
