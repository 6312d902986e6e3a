// The directory in which the shell function has qop write its go script (`-G DIR`).
#pragma once

#include "sys/dirwalk.h"

#include <string>

// Opens the directory that -G names when it is named as the shell functions name theirs ("shell." and
// the id of the process that runs the function), below a directory of their own (qop/). Both are made
// for the user alone when missing; when the shell's directory is new, those of processes that are
// gone (killed before an exit hook could run, or subshells, which have none) are removed beside it.
// A go script left from before is removed: the function sources only what this run writes.
//
// Another user must not be able to put anything there: the shell's directory must belong to the user
// and be closed to everyone else (700), qop/ must belong to the user and be writable by nobody else,
// every directory above must belong to the user or root and be writable by others only with the
// sticky bit (as /tmp), and none of them may be a symbolic link. Otherwise the run is refused:
// reported, false, and dir stays closed.
//
// Any other directory: true, and dir stays closed: the go script's writer makes it and says so.
bool openGoDirectory(const std::string& path, Directory& dir);
