// Canonical spelling of paths: '/' separators, lower-case drive letter, no doubled or trailing '/', no ".".
#pragma once

#include "sys/pathbuf.h"

#include <string>
#include <string_view>

// Normalises path in place; the result holds at most size - 1 bytes. Size 0 does nothing.
void qop_fixpath(std::string& path, std::size_t size = QOP_MAXPATH);

// True when qop_fixpath would leave path as it is, for an absolute path without a drive prefix: the
// tree files the scanner writes hold only such lines, and checking is cheaper than normalising.
bool isCanonicalPath(std::string_view path);

// A drive prefix: an ASCII letter and ':' at the very start.
inline bool hasDrivePrefix(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}
