// Canonical spelling of paths: '/' separators, lower-case drive letter, no doubled or trailing '/', no ".".
#pragma once

#include "sys/pathbuf.h"

#include <string>
#include <string_view>

// Normalises path in place; the result holds at most size - 1 bytes. Size 0 does nothing.
void qop_fixpath(std::string& path, std::size_t size = QOP_MAXPATH);

// A drive prefix: an ASCII letter and ':' at the very start.
inline bool hasDrivePrefix(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}
