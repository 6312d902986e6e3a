#include "sys/removetree.h"

#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry
{
    std::string name;
    bool isDir;
};

// Reads the entries of an open directory descriptor; the descriptor stays open.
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
        if (name == "." || name == "..") continue;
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

void removeContents(int fd)
{
    for (const Entry& e : listEntries(fd)) {
        if (e.isDir) {
            int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeContents(sub);
                ::close(sub);
            }
            if (unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) != 0)
                printError("Unable to remove directory %s: %s\n", e.name.c_str(), errorText(errno));
        } else if (unlinkat(fd, e.name.c_str(), 0) != 0) {
            printError("Unable to remove file %s: %s\n", e.name.c_str(), errorText(errno));
        }
    }
}

} // namespace

bool removeTree(const std::string& dir)
{
    char* real = realpath(dir.c_str(), nullptr);
    bool isRoot = real && std::string(real) == "/";
    free(real);
    if (isRoot) {
        printError("Refusing to remove the contents of the root directory /.\n");
        return false;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        printError("Unable to change to directory %s: %s\n", dir.c_str(), errorText(errno));
        return false;
    }
    removeContents(fd);
    ::close(fd);
    return true;
}
