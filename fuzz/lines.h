// The lines of a list file as every reader of one must see them, written plainly for the targets to
// compare with.
#pragma once

#include "sys/pathbuf.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Length of the byte-order mark that the line reader consumes at the start of a file.
inline std::size_t markLength(std::string_view s)
{
    if (s.starts_with("\xEF\xBB\xBF")) return 3;
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return 2;
    return 0;
}

// The text after the mark split at LF, CRs removed, no line after the last LF; a line longer than any
// path left out, each kept line with its number.
inline std::vector<std::pair<std::string, long>> numberedReaderLines(std::string_view input)
{
    std::vector<std::pair<std::string, long>> lines;
    std::string line;
    long number = 0;
    auto end = [&] {
        ++number;
        if (line.size() <= QOP_MAXPATH - 1) lines.emplace_back(line, number);
        line.clear();
    };
    const std::size_t mark = markLength(input);
    for (std::size_t i = mark; i < input.size(); ++i) {
        if (input[i] == '\n')
            end();
        else if (input[i] != '\r')
            line += input[i];
    }
    if (mark < input.size() && input.back() != '\n') end();
    return lines;
}

inline std::vector<std::string> readerLines(std::string_view input)
{
    std::vector<std::string> lines;
    for (auto& [line, number] : numberedReaderLines(input))
        lines.push_back(std::move(line));
    return lines;
}

// The next field of a fuzzer's input split at NULs, taken off its front.
inline std::string_view nextField(std::string_view& rest)
{
    const std::size_t nul = rest.find('\0');
    const std::string_view f = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    return f;
}
