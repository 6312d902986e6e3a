#include "sys/removetree.h"

#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry
{
    std::string name;
    bool isDir;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void refuse(const std::string& name)
{
    printError("%s is the root directory: refusing to remove it recursively.\n", name.c_str());
}

// The entries of an open directory, in the order the system gives them; the descriptor stays open.
// Reading them all first keeps the enumeration clear of the removals.
std::vector<Entry> listEntries(int fd)
{
    std::vector<Entry> entries;
    int dup = ::dup(fd);
    if (dup < 0) return entries;
    DIR* d = fdopendir(dup);
    if (!d) {
        ::close(dup);
        return entries;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (isDotEntry(name)) continue;
        bool isDir;
        if (e->d_type != DT_UNKNOWN) {
            isDir = e->d_type == DT_DIR;
        } else {
            struct stat st;
            isDir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({std::move(name), isDir});
    }
    closedir(d);
    return entries;
}

void removeContents(int fd, const struct stat& root)
{
    for (const Entry& e : listEntries(fd)) {
        const char* name = e.name.c_str();
        if (!e.isDir) {
            if (unlinkat(fd, name, 0) != 0)
                printError("Unable to remove file %s: %s\n", name, errorText(errno));
            continue;
        }
        // O_NOFOLLOW: a directory swapped for a link since it was listed is not entered.
        int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            printError("Unable to change to directory %s: %s\n", name, errorText(errno));
        } else {
            struct stat st;
            bool isRoot = fstat(sub, &st) != 0 || sameFile(st, root);
            if (!isRoot) removeContents(sub, root);
            ::close(sub);
            if (isRoot) {
                refuse(e.name);
                continue;
            }
        }
        if (unlinkat(fd, name, AT_REMOVEDIR) != 0)
            printError("Unable to remove directory %s: %s\n", name, errorText(errno));
    }
}

} // namespace

bool refusedAsRoot(const std::string& dir)
{
    struct stat root, st;
    if (stat("/", &root) != 0 || stat(dir.c_str(), &st) != 0 || !sameFile(st, root)) return false;
    refuse(dir);
    return true;
}

bool removeTree(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return true;
    }
    // Compared on the descriptor that the walk will use, so no swap after the check can matter.
    struct stat root, st;
    if (stat("/", &root) != 0 || fstat(fd, &st) != 0 || sameFile(st, root)) {
        ::close(fd);
        refuse(dir);
        return false;
    }
    removeContents(fd, root);
    ::close(fd);
    return true;
}
