#include "treefile/scanner.h"

#include "match/scanfile.h"
#include "sys/dirwalk.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/pathbuf.h"
#include "treefile/path.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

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

    // The root: entered by name so that its line is the directory as the system names it.
    void walkRoot(const std::string& root)
    {
        if (changeDirectory(root, false) != 0) return;
        if (!getCurrentDirectory(raw_)) {
            tooLong(root);
            return;
        }
        bool special = needsFixing(raw_);
        if (excluded(special)) return;
        if (!emit(special)) return;
        progress_.tick(raw_);
        Directory dir = Directory::open(nullptr, ".");
        if (dir.isOpen()) walkBelow(dir, 1, special, fillsWholeBlocks(dir), 0);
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

    bool emit(bool special)
    {
        const std::string& path = written(special);
        if (offset_ == 0) {
            batch_.append(path);
        } else if (path.size() > offset_) {
            batch_.append(path, offset_, std::string::npos);
        }
        batch_.push_back('\n');
        return batch_.size() < BATCH_SIZE || flush();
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
        trusted = reader_.trusted();
        if (depth >= FD_DEPTH_LIMIT) dir.close();

        const std::size_t base = raw_.size();
        for (std::size_t pos = first; pos < names_.size();) {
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
        if (!dir.isOpen()) return;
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
};

// Opens the tree file, or the first temporary fallback that can be written; treefile names the file
// that was used, or the last one tried.
bool openTreeFile(OutputFile& out, std::string& treefile, int append)
{
    if (out.open(treefile, append ? "a" : "w", false)) return true;
    for (const char* variable : {"TEMP", "TMP", "TMPDIR"}) {
        const char* dir = std::getenv(variable);
        if (!dir) continue;
        boundedCopy(treefile, dir);
        boundedAppend(treefile, "/treedata.qop");
        // The temporary directory is shared with others: a link planted there is not followed.
        if (out.open(treefile, "w", true, true)) {
            printInfo("Writing file \"%s\"\n", treefile.c_str());
            return true;
        }
    }
    printInfo("Writing file \"%s\"\n", treefile.c_str());
    printError("Write access to tree-file denied.\n");
    printError("Set TEMP environment variable if this is a read-only disk.\n");
    return false;
}

} // namespace

bool scanDisk(std::string& root, std::string& treefile, int relative, int append, int& homeDefined,
              const nameset& exclude)
{
    qop_fixpath(root, QOP_MAXPATH);
    qop_fixpath(treefile, QOP_MAXPATH);
    std::string start;
    bool haveStart = getCurrentDirectory(start);

    if (!isDirectory(root, false)) {
        printInfo("%s is not a directory.\n", root.c_str());
        return false;
    }
    printInfo("Please wait. Scanning disk. Building treedata-file %s from %s\n", treefile.c_str(),
              root.c_str());

    int driveChanged = 0;
    std::string drive;
    changeDisk(root, driveChanged, drive, homeDefined);

    std::size_t offset = 0;
    if (relative) {
        if (changeDirectory(root, false) == 0) {
            std::string top;
            if (getCurPath(top, homeDefined)) offset = top.size() - (top.back() == '/' ? 1 : 0) + 1;
        }
        if (haveStart) changeDirectory(start, false);
    }

    OutputFile out;
    if (!openTreeFile(out, treefile, append)) return false;
    {
        Walker walker(out, offset, homeDefined, exclude);
        walker.walkRoot(root);
        walker.flush();
    }
    const bool written = out.close();
    if (haveStart) changeDirectory(start, false);
    return written;
}
