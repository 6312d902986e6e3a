// Canonical spelling of paths: '/' separators, no doubled or trailing '/', no "." components. ':' is a
// character of a name like any other.
#pragma once

#include "sys/pathbuf.h"

#include <string>
#include <string_view>

// Normalises path in place; the result holds at most size - 1 bytes. Size 0 does nothing.
void normalisePath(std::string& path, std::size_t size = QOP_MAXPATH);

// A copy of path in that spelling, at most QOP_MAXPATH - 1 bytes: how a path given by the user, the
// environment or a file becomes one the run keeps.
std::string fixedPath(std::string_view path);

// True when normalisePath would leave path as it is, for an absolute path: the tree files the scanner
// writes hold only such lines, and checking is cheaper than normalising.
bool isCanonicalPath(std::string_view path);

// Whether name holds a control byte (below 0x20, or DEL): a directory so named is neither entered on
// the word of a file nor recorded in the history.
bool hasControlByte(std::string_view name);
