// libFuzzer target for the disk scanner: a small tree of fuzzed names (directories, files and symbolic
// links, in a memory file system) is scanned into a tree file, whose lines must be those of a plain
// recursive walk: the root, then depth first every directory (links are no directories), siblings in
// the byte order of their names, a name with a line end left out, a path that would be too long left
// out, an excluded path left out with all below it, a path with a backslash normalised, and behind the
// root's path only in a relative scan. Two walkers share every scan, so that handing subtrees from one
// to the other is put to the test too.
#include "input_file.h"
#include "lines.h"
#include "match/patternlist.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "treefile/pathlist.h"
#include "treefile/scanner.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 12;
constexpr std::size_t MAX_ENTRIES = 48;

// Made once: the directory that holds the tree of each input (root) and the tree file, beside it.
std::string top, root, treefile;

struct Oracle
{
    const PatternList& exclude;
    std::size_t offset; // a relative scan's: the root's path and the '/' behind it
    std::vector<std::string> lines;

    void walk(const std::string& path)
    {
        std::string stored = path;
        if (path.find('\\') != std::string::npos) normalisePath(stored, QOP_MAXPATH);
        if (exclude.coveringIndex(stored) != -1) return;
        lines.push_back(offset == 0 ? stored : stored.size() > offset ? stored.substr(offset) : "");
        std::vector<std::string> below;
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == ".." || name.find_first_of("\n\r") != std::string_view::npos)
                    continue;
                struct stat st;
                if (lstat((path + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    below.emplace_back(name);
            }
            closedir(d);
        }
        std::sort(below.begin(), below.end());
        for (const std::string& name : below)
            if (path.size() + 1 + name.size() <= QOP_MAXPATH - 1) walk(path + "/" + name);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A memory file system where there is one: the tree of every input is made and removed.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/qop-fuzz-scanner.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr);
    // As the system names it: the scanner writes the root as its working directory.
    char* real = realpath(pattern.c_str(), nullptr);
    check(real != nullptr);
    top = real;
    free(real);
    root = top + "/r";
    treefile = top + "/tree.qop";
    std::atexit([] { std::filesystem::remove_all(top); });
    silenceStandardOutput();
    unsetenv("QOPNETSCAN");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // Byte 0: a relative scan, an exclude list. Then (with the list) the exclude entries, each a path
    // below the root, one a line, ended by a NUL; then the entries of the tree, each a byte (bits 0-1:
    // kind, 0 and 1 a directory, 2 a file, 3 a link to the root; above: which directory made so far
    // holds it) and its name, ended by a NUL.
    const bool relative = data[0] & 1, excluding = data[0] & 2;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    PathList exclude;
    if (excluding) {
        std::string_view list = nextField(rest);
        while (!list.empty()) {
            const std::size_t lf = list.find('\n');
            std::string entry = root + "/" + std::string(list.substr(0, lf));
            normalisePath(entry, QOP_MAXPATH);
            exclude.add(entry);
            list.remove_prefix(lf == std::string_view::npos ? list.size() : lf + 1);
        }
    }

    std::filesystem::remove_all(root);
    check(mkdir(root.c_str(), 0700) == 0);
    std::vector<std::string> dirs{root};
    for (std::size_t n = 0; !rest.empty() && n < MAX_ENTRIES; ++n) {
        const unsigned char head = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        std::string name(nextField(rest).substr(0, 255));
        std::replace(name.begin(), name.end(), '/', '_');
        if (name.empty() || name == "." || name == "..") continue;
        const std::string path = dirs[(head >> 2) % dirs.size()] + "/" + name;
        switch (head & 3) {
        case 0:
        case 1:
            if (mkdir(path.c_str(), 0700) == 0) dirs.push_back(path);
            break;
        case 2:
            if (const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600); fd >= 0) close(fd);
            break;
        default:
            (void)symlink(root.c_str(), path.c_str());
        }
    }

    std::string scanned = root, file = treefile;
    check(scanDisk(scanned, file, relative, false, exclude));
    check(file == treefile);
    std::ifstream in(treefile, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const PatternList compiled(exclude.array);
    Oracle oracle{compiled, relative ? root.size() + 1 : 0, {}};
    oracle.walk(root);
    std::string want;
    for (const std::string& line : oracle.lines)
        want += line + "\n";
    check(got == want);
    return 0;
}
