// File-system services: directories, the current directory; each reports its own failure.
#pragma once

#include "sys/error.h"

#include <ctime>
#include <string>
#include <string_view>

// Text of a system error number.
const char* errorText(int err);

// Fails as "Unable to create directory %s: %s".
Status makeDirectory(const std::string& path, unsigned mode);
// The absolute current directory, or false (always reported).
bool getCurrentDirectory(std::string& buffer);
// Fails as "Unable to change to directory %s: %s".
Status changeDirectory(const std::string& path);
// Fails as "Unable to remove directory %s: %s".
Status removeDirectory(const std::string& path);
// 0 on success; no report of its own.
int removeFile(const std::string& path);
// True for an existing directory. A failing status query is reported ("%s: %s") unless quiet.
bool isDirectory(const std::string& path, bool quiet);
// The absolute path of an existing path with every symbolic link, "." and ".." resolved; false (errno
// set) when it cannot be had.
bool resolvedPath(const std::string& path, std::string& resolved);
// The time path (its target, for a symbolic link) was last modified; false when there is nothing to ask.
bool modificationTime(const std::string& path, std::time_t& when);
// Dates path (its target) as last accessed and modified at when; quietly, false when it cannot be done.
bool setModificationTime(const std::string& path, std::time_t when);
// True only when path is known to name no directory any more: nothing there (ENOENT, ENOTDIR) or a
// non-directory in its place. A directory that cannot be looked at (no permission, a link loop) is
// not gone.
bool isGone(const std::string& path);

// The current directory, normalised; false when it cannot be had.
bool getCurPath(std::string& buffer);
// "." or "..", also followed by '/'.
bool isDotEntry(std::string_view name);
