#include "sys/removetree.h"

#include "sys/dirwalk.h"
#include "sys/fs.h"
#include "sys/messages.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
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
// its parent, and the subdirectories still to be removed (the next one last).
struct Level
{
    struct stat id;
    std::string name;
    std::vector<std::string> subdirs;
};

// Removes the files of dir and gives its subdirectories, in the order the system lists them. Reading
// the whole listing first keeps the enumeration clear of the removals.
void removeFiles(const Directory& dir, const std::string& name, DirReader& reader,
                 std::vector<std::string>& subdirs)
{
    std::vector<std::string> files;
    reader.start(dir);
    DirEntry entry;
    while (reader.next(entry))
        (entry.isDirectory ? subdirs : files).emplace_back(entry.name);
    if (reader.error() != 0)
        printError("Unable to read directory %s: %s\n", name.c_str(), errorText(reader.error()));
    for (const std::string& f : files)
        if (int err = removeFileAt(dir, f.c_str()); err != 0)
            printError("Unable to remove file %s: %s\n", f.c_str(), errorText(err));
    std::reverse(subdirs.begin(), subdirs.end());
}

void removeEmptied(const Directory& dir, const std::string& name)
{
    if (int err = removeEmptyDirectoryAt(dir, name.c_str()); err != 0)
        printError("Unable to remove directory %s: %s\n", name.c_str(), errorText(err));
}

// Depth first below dir, one level open at a time: a tree deeper than the descriptor limit is removed
// as well as a flat one.
void removeContents(Directory dir, const struct stat& top, const std::string& topName,
                    const struct stat& root)
{
    DirReader reader;
    std::vector<Level> path;
    path.push_back({top, topName, {}});
    removeFiles(dir, topName, reader, path.back().subdirs);
    for (;;) {
        Level& cur = path.back();
        if (!cur.subdirs.empty()) {
            std::string name = std::move(cur.subdirs.back());
            cur.subdirs.pop_back();
            // A directory swapped for a link since it was listed is not entered.
            Directory sub = Directory::open(&dir, name.c_str());
            if (!sub.isOpen()) {
                printError("Unable to change to directory %s: %s\n", name.c_str(), errorText(errno));
                removeEmptied(dir, name);
                continue;
            }
            struct stat st;
            if (fstat(sub.fd(), &st) != 0) {
                printError("Unable to change to directory %s: %s\n", name.c_str(), errorText(errno));
                continue;
            }
            if (sameFile(st, root)) {
                sub.close();
                refuse(name);
                continue;
            }
            dir = std::move(sub);
            path.push_back({st, std::move(name), {}});
            removeFiles(dir, path.back().name, reader, path.back().subdirs);
            continue;
        }
        if (path.size() == 1) break;
        // Back up by "..": it must be the directory the walk came down from, or the tree has been
        // moved meanwhile and the names below would be looked up somewhere else.
        Directory up = Directory::open(&dir, "..");
        struct stat st;
        if (!up.isOpen() || fstat(up.fd(), &st) != 0 || !sameFile(st, path[path.size() - 2].id)) {
            printError("%s was moved during the removal: stopping there.\n", cur.name.c_str());
            break;
        }
        dir = std::move(up);
        std::string name = std::move(cur.name);
        path.pop_back();
        removeEmptied(dir, name);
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
    Directory top = Directory::open(nullptr, dir.c_str());
    struct stat st;
    if (!top.isOpen() && errno != ELOOP && errno != ENOTDIR && errno != ENOENT) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return true;
    }
    // Compared on the descriptor that the walk will use, so no swap after the check can matter.
    if (!top.isOpen() || fstat(top.fd(), &st) != 0 || !isConfirmed(st, confirmed)) {
        printError("%s has changed since the removal was confirmed: nothing was removed.\n", dir.c_str());
        return false;
    }
    struct stat root;
    if (stat("/", &root) != 0 || sameFile(st, root)) {
        refuse(dir);
        return false;
    }
    removeContents(std::move(top), st, dir, root);
    return true;
}
