/*
 * Reads the kernel's mount list whole into one string, then mountsIn splits it into lines and
 * blank-separated fields, keeping the mount point and the type. Parsing is separate from reading,
 * so mountsIn works on any text of that form. The fields are views into that text; only what goes
 * into a Mount is copied.
 */
#include "sys/mounttable.h"

#include "sys/fd.h"
#include "sys/file.h"

#include <cerrno>

namespace {

// The kernel writes a space, tab, line feed or backslash in a path as a backslash and three octal
// digits.
std::string unescaped(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        // Needs all three digits inside the field, otherwise the backslash is kept as it is.
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::vector<Mount> mountsIn(std::string_view mountinfo)
{
    // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL FIELDS...] - TYPE SOURCE SUPER-OPTIONS"
    std::vector<Mount> mounts;
    std::vector<std::string_view> fields;
    while (!mountinfo.empty()) {
        std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        fields.clear();
        while (!line.empty()) {
            std::size_t blank = line.find(' ');
            if (blank != 0) fields.push_back(line.substr(0, blank));
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        if (fields.size() < 5 || !fields[4].starts_with('/')) continue;
        // Fields 0 to 5 are fixed and the number of optional ones varies, so the type can only be
        // found by searching for the "-" from index 6. Without a "-", the type stays empty.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        Mount mount{unescaped(fields[4]), {}};
        if (dash + 1 < fields.size()) mount.type = fields[dash + 1];
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<std::vector<Mount>> readMountTable(int& err)
{
    const std::string path = "/proc/self/mountinfo";
    Fd fd = openForReading(path, true);
    if (!fd) {
        err = errno;
        return std::nullopt;
    }
    // The file tells no size: it is read until the end.
    std::string text;
    char block[65536];
    // A return of 0 is the end; a failure midway discards what was read, so no partial table is
    // returned.
    for (long n; (n = readBlock(fd.get(), block, sizeof block)) != 0;) {
        if (n < 0) {
            err = errno;
            return std::nullopt;
        }
        text.append(block, static_cast<std::size_t>(n));
    }
    return mountsIn(text);
}
