#include "treefile/listfile.h"

#include "sys/file.h"
#include "sys/linereader.h"
#include "sys/path.h"

#include <cstring>
#include <memory>

int readListFile(const std::string& path, PathList& set, bool quiet)
{
    LineReader reader;
    if (!reader.open(path, quiet)) return -1;
    std::string_view line;
    std::string buffer;
    while (reader.next(line)) {
        // A line that holds only NULs still counts as a line; as a path it is empty and becomes "/".
        if (line.empty()) continue;
        if (isCanonicalPath(line)) {
            set.add(line);
            continue;
        }
        buffer.assign(cstrView(line));
        normalisePath(buffer, QOP_MAXPATH);
        set.add(buffer);
    }
    int kind = reader.encoding();
    reader.close();
    return kind;
}

bool writeList(OutputFile& out, const PathList& set)
{
    for (const std::string& t : set.array) {
        // A failed write has been reported; the old file stays whole.
        if (out.print("%s\n", t.c_str()) < 0) return false;
    }
    return true;
}

std::size_t firstNotAbsoluteLine(const std::string& treefile)
{
    LineReader reader;
    if (!reader.open(treefile, true)) return 0;
    std::string_view line;
    while (reader.next(line)) {
        // A NUL ends the path, as it does for every reader of tree files.
        line = cstrView(line);
        if (!line.empty() && line[0] != '/') return static_cast<std::size_t>(reader.lineNumber());
    }
    return 0;
}

namespace {

constexpr std::size_t LOOKUP_BLOCK = 1 << 17;

// Whether bytes holds needle ("\n" and the line) with an optional '/' and an optional CR behind it, and
// then a LF or, at the end of the file, nothing. A hit that the bytes end too early to decide is left
// for the next block, which begins with the last needle.size() + 2 of these bytes.
bool holdsLine(std::string_view bytes, std::string_view needle, bool atEnd)
{
    for (std::size_t from = 0;;) {
        const void* hit = memmem(bytes.data() + from, bytes.size() - from, needle.data(), needle.size());
        if (!hit) return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        std::size_t end = at + needle.size();
        if (!atEnd && end + 3 > bytes.size()) return false;
        if (end < bytes.size() && bytes[end] == '/') ++end;
        if (end < bytes.size() && bytes[end] == '\r') ++end;
        if (end == bytes.size() || bytes[end] == '\n') return true;
        from = at + 1;
    }
}

} // namespace

std::optional<bool> fileListsLine(const std::string& path, std::string_view line, bool* lastEnds)
{
    const Fd fd = openForReading(path, true);
    if (!fd) return std::nullopt;
    // A LF stands in front of the first line, so that it is found as every other line is.
    const std::string needle = "\n" + std::string(line);
    const std::size_t keep = needle.size() + 2;
    const std::unique_ptr<char[]> buffer(new char[keep + LOOKUP_BLOCK]);
    char* const data = buffer.get();
    data[0] = '\n';
    std::size_t have = 1;
    bool first = true, found = false;
    char last = '\n';
    for (;;) {
        std::size_t got = 0;
        long n = 0;
        // Whole blocks (a pipe may give less), so that a byte-order mark is seen whole.
        while (got < LOOKUP_BLOCK && (n = readBlock(fd.get(), data + have + got, LOOKUP_BLOCK - got)) > 0)
            got += static_cast<std::size_t>(n);
        if (n < 0) return std::nullopt;
        if (got > 0) last = data[have + got - 1];
        const bool atEnd = got < LOOKUP_BLOCK;
        if (first && got >= 3 && std::memcmp(data + have, "\xEF\xBB\xBF", 3) == 0) {
            std::memmove(data + have, data + have + 3, got - 3);
            got -= 3;
        }
        first = false;
        have += got;
        if (!line.empty() && holdsLine({data, have}, needle, atEnd)) {
            found = true;
            break;
        }
        if (atEnd) break;
        const std::size_t kept = std::min(keep, have);
        std::memmove(data, data + have - kept, kept);
        have = kept;
    }
    if (lastEnds) *lastEnds = last == '\n';
    return found;
}
