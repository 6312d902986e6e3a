// Keeping the main tree file fresh between scans: the directories a shell enters are added to it, and
// a tree file older than QOPRESCAN hours is rescanned in the background over the roots it was built from.
#pragma once

#include "driver/settings.h"

#include <string>

// Records the roots of a scan of the main tree file that completed, and the exclude entries it went by
// (f.exclude_list), in a small file beside it (".treedata.qop.roots"): they replace the recorded ones,
// or join them after an appending scan. Its time is the time of the last scan. Rescans walk the
// recorded roots with the recorded excludes.
void rememberScanRoots(const std::string& treefile, const PathList& roots, bool append, const Files& f);

// The shell's directory-change hook (`qop --visit DIR`): appends DIR to the main tree file unless a tree
// file in use lists it or it is banned or excluded, then rescans a stale tree file. Prints nothing but
// errors; the status is 0 unless an error was reported.
int visitDirectory(const std::string& given, Files& f);
