#include "treefile/scanmerge.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

// A rescan of a million directories takes minutes, and the shells go on changing the tree file
// meanwhile. So the walk holds no lock: the file's state when it began is remembered, and only the
// merge, just before the rename, holds the lock. The usual case costs next to nothing: an unchanged
// file is recognised by its identity, and a file that was only appended to (visits) gives its changes
// as the bytes past the old end. Only a file replaced meanwhile (-a, -m, -r, another scan) is compared
// line set against line set, in one hash table of the old lines.

namespace {

// Each line of text once (an empty line not at all), found by its bytes: open addressing over
// positions in a list of views, each slot with the line's hash so that a probe compares bytes only
// where the hashes agree. The lengths of the lines held answer most misses without a hash: a small
// set is probed with every line of a big file, and with every directory above each of them.
class LineSet
{
  public:
    explicit LineSet(std::size_t expected = 0)
    {
        std::size_t n = 16;
        while (n < expected * 2)
            n *= 2;
        slots_.assign(n, Slot());
        lines_.reserve(expected);
    }

    // The position of line, and whether it was added now.
    std::pair<std::size_t, bool> insert(std::string_view line)
    {
        if ((lines_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = hashOf(line);
        std::size_t slot = hash & (slots_.size() - 1);
        for (; slots_[slot].position1 != 0; slot = (slot + 1) & (slots_.size() - 1))
            if (slots_[slot].hash == static_cast<std::uint32_t>(hash) &&
                lines_[slots_[slot].position1 - 1] == line)
                return {slots_[slot].position1 - 1, false};
        lines_.push_back(line);
        slots_[slot] = {static_cast<std::uint32_t>(lines_.size()), static_cast<std::uint32_t>(hash)};
        if (line.size() >= lengths_.size()) lengths_.resize(line.size() + 1);
        lengths_[line.size()] = true;
        return {lines_.size() - 1, true};
    }

    // The position of line; -1 when absent.
    long find(std::string_view line) const
    {
        if (line.size() >= lengths_.size() || !lengths_[line.size()]) return -1;
        const std::size_t hash = hashOf(line);
        for (std::size_t slot = hash & (slots_.size() - 1); slots_[slot].position1 != 0;
             slot = (slot + 1) & (slots_.size() - 1))
            if (slots_[slot].hash == static_cast<std::uint32_t>(hash) &&
                lines_[slots_[slot].position1 - 1] == line)
                return static_cast<long>(slots_[slot].position1 - 1);
        return -1;
    }

    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }
    const std::vector<std::string_view>& lines() const { return lines_; }

  private:
    struct Slot
    {
        std::uint32_t position1 = 0; // position + 1; 0 marks an empty slot
        std::uint32_t hash = 0;
    };

    static std::size_t hashOf(std::string_view line) { return std::hash<std::string_view>{}(line); }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.position1 == 0) continue;
            std::size_t slot = s.hash & (slots_.size() - 1);
            while (slots_[slot].position1 != 0)
                slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = s;
        }
    }

    std::vector<std::string_view> lines_;
    std::vector<Slot> slots_;
    std::vector<bool> lengths_;
};

// Calls each(line) for every line of text, the last one also without its line end.
template <typename Each> void forEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        each(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
}

std::size_t countLines(std::string_view text)
{
    if (text.empty()) return 1; // memchr must not be given the null pointer of an empty view
    std::size_t n = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
        ++n;
    return n + 1;
}

// Lines of text, each once.
LineSet lineSet(std::string_view text)
{
    LineSet set(countLines(text));
    forEachLine(text, [&](std::string_view line) {
        if (!line.empty()) set.insert(line);
    });
    return set;
}

// The first size bytes of a file, mapped; an empty view for none.
bool mapStart(int fd, off_t size, const std::string& path, TreeFileChanges& changes, std::string_view& text)
{
    text = {};
    if (size == 0) return true;
    std::shared_ptr<FileMap> map = FileMap::map(fd, static_cast<std::size_t>(size));
    if (!map) {
        printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    text = map->contents();
    changes.maps.push_back(std::move(map));
    return true;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether path is root or lies below it.
bool atOrBelow(std::string_view path, std::string_view root)
{
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

// Whether line or a directory above it is in removed.
bool removedOrBelow(std::string_view line, const LineSet& removed)
{
    if (removed.find(line) >= 0) return true;
    for (std::size_t slash = line.find('/'); slash != std::string_view::npos;
         slash = line.find('/', slash + 1))
        if (removed.find(line.substr(0, slash == 0 ? 1 : slash)) >= 0) return true;
    return false;
}

} // namespace

void TreeFileSnapshot::take(const std::string& treefile)
{
    fd_ = openForReading(treefile, true);
    if (fd_ && fstat(fd_.get(), &st_) != 0) fd_.reset();
    if (!fd_ || st_.st_size == 0) return;
    std::shared_ptr<FileMap> map = FileMap::map(fd_.get(), static_cast<std::size_t>(st_.st_size));
    if (map) hash_ = std::hash<std::string_view>{}(map->contents());
    if (!map || map->lost()) fd_.reset();
}

bool TreeFileSnapshot::changesIn(const std::string& treefile, TreeFileChanges& changes) const
{
    changes = {};
    Fd fd = openForReading(treefile, true);
    struct stat now;
    if (!fd || fstat(fd.get(), &now) != 0) return true;
    const bool sameFile = fd_ && now.st_dev == st_.st_dev && now.st_ino == st_.st_ino;
    if (sameFile && now.st_size == st_.st_size && sameTime(now.st_mtim, st_.st_mtim)) return true;

    std::string_view after;
    if (!mapStart(fd.get(), now.st_size, treefile, changes, after)) return false;
    // The old lines, while they are still to be had: a file that was written over in place (by hand;
    // qop writes in place only where it holds the lock throughout) keeps none of them.
    const off_t oldSize = fd_ ? st_.st_size : 0;
    std::string_view before;
    if (sameFile && now.st_size >= oldSize)
        before = after.substr(0, static_cast<std::size_t>(oldSize));
    else if (fd_ && !sameFile && !mapStart(fd_.get(), oldSize, treefile, changes, before))
        return false;
    if (before.size() != static_cast<std::size_t>(oldSize) || std::hash<std::string_view>{}(before) != hash_)
        before = {};
    if (sameFile && before.size() == static_cast<std::size_t>(oldSize) &&
        (oldSize == 0 || before.back() == '\n')) {
        // Only appended to, as a visit does: the new lines are those past the old end.
        changes.added = lineSet(after.substr(before.size())).lines();
        return true;
    }
    // Replaced: line set against line set. Without the old lines, all lines count as added.
    const LineSet old = lineSet(before);
    std::vector<bool> kept(old.size());
    LineSet added;
    forEachLine(after, [&](std::string_view line) {
        if (line.empty()) return;
        if (long at = old.find(line); at >= 0)
            kept[static_cast<std::size_t>(at)] = true;
        else
            added.insert(line);
    });
    changes.added = added.lines();
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!kept[i]) changes.removed.push_back(old.lines()[i]);
    return true;
}

bool commitMergedScan(OutputFile& scan, const std::string& treefile, const TreeFileChanges& changes,
                      const PathList& roots, const PathList& keep)
{
    LineSet extra(changes.added.size() + keep.size());
    for (std::string_view line : changes.added)
        extra.insert(line);
    const std::size_t firstKept = extra.size();
    for (const std::string& line : keep.array)
        extra.insert(line);
    if (extra.empty() && changes.removed.empty()) return scan.close();

    std::shared_ptr<FileMap> written;
    if (!scan.mapWritten(written)) {
        printError("Unable to write file %s: %s\n", treefile.c_str(), errorText(errno));
        return false;
    }
    const std::string_view lines = written ? written->contents() : std::string_view();
    LineSet removed(changes.removed.size());
    for (std::string_view line : changes.removed)
        removed.insert(line);
    // Lines go only by rewriting the scan's output; lines that join are appended to it.
    OutputFile rewritten;
    if (!removed.empty() && !rewritten.open(treefile, "w", false)) return false;
    OutputFile& out = removed.empty() ? scan : rewritten;
    std::vector<bool> listed(extra.size());
    forEachLine(lines, [&](std::string_view line) {
        if (long at = extra.find(line); at >= 0) listed[static_cast<std::size_t>(at)] = true;
        if (!removed.empty() && !removedOrBelow(line, removed)) {
            out.write(line.data(), line.size());
            out.write("\n", 1);
        }
    });
    for (std::size_t i = 0; i < extra.size(); ++i) {
        if (listed[i]) continue;
        const std::string line(extra.lines()[i]);
        bool belowRoot = i >= firstKept;
        for (const std::string& root : roots.array)
            belowRoot = belowRoot || atOrBelow(line, root);
        if (belowRoot && !isDirectory(line, true)) continue;
        out.print("%s\n", line.c_str());
    }
    if (&out != &scan) scan.discard();
    return out.close();
}
