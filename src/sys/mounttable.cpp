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

std::vector<std::string> mountPointsIn(std::string_view mountinfo)
{
    // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS ...": the fifth field.
    std::vector<std::string> points;
    while (!mountinfo.empty()) {
        std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            std::size_t space = line.find(' ');
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
        std::string_view point = line.substr(0, line.find(' '));
        if (point.starts_with('/')) points.push_back(unescaped(point));
    }
    return points;
}

std::optional<std::vector<std::string>> readMountPoints(int& err)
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
    for (long n; (n = readBlock(fd.get(), block, sizeof block)) != 0;) {
        if (n < 0) {
            err = errno;
            return std::nullopt;
        }
        text.append(block, static_cast<std::size_t>(n));
    }
    return mountPointsIn(text);
}
