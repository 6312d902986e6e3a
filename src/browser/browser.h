// The full-screen tree browser: shows the laid-out tree, lets the user move, fold, zoom and search, and
// gives the directory chosen. The only code of the browser that talks to curses.
#pragma once

#include "browser/tree.h"

#include <optional>
#include <string>

// Browses the tree from the node of the current directory. The selected directory's path, or none when
// the user aborted or the browser could not start (reported). Writes one newline to standard output
// when the screen is closed. browser_flags is the caller's; the browser's keys change only its own copy.
std::optional<std::string> treeBrowser(DirNode* root, bool ignore_case, int browser_flags,
                                       bool ignore_diacritics);
