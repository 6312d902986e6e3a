// The lines of a list file as every reader of one must see them, written plainly for the targets to
// compare with.
#pragma once

#include "sys/pathbuf.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Length of the byte-order mark that the line reader consumes at the start of a file.
inline std::size_t markLength(std::string_view s)
{
    if (s.starts_with("\xEF\xBB\xBF")) return 3;
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return 2;
    return 0;
}

// The text after the mark split at LF, CRs removed, each line cut to QOP_MAXPATH - 1 bytes, no line
// after the last LF.
inline std::vector<std::string> readerLines(std::string_view input)
{
    std::vector<std::string> lines;
    std::string line;
    const std::size_t mark = markLength(input);
    for (std::size_t i = mark; i < input.size(); ++i) {
        if (input[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (input[i] != '\r' && line.size() < QOP_MAXPATH - 1) {
            line += input[i];
        }
    }
    if (mark < input.size() && input.back() != '\n') lines.push_back(line);
    return lines;
}
