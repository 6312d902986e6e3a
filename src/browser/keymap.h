// The tree browser's keys: what each does in navigation and in search mode, with the lines of the help
// pages that describe them.
#pragma once

#include "browser/screen.h"
#include "display/keys.h"

#include <vector>

using BrowserBinding = KeyBinding<BrowserState, BrowserEffect>;

// Help sections: the two navigation pages, the search mode page and the zooming page.
enum : int { HELP_NAVIGATION_1 = 1, HELP_NAVIGATION_2, HELP_SEARCH, HELP_ZOOM };

// Every key of navigation mode; keys bound twice (for a second help line) do the same both times.
const std::vector<BrowserBinding>& navigationKeys();
// Every key of search mode but the characters typed into the pattern.
const std::vector<BrowserBinding>& searchKeys();
// Search mode: the low 8 bits of a key that means nothing else go into the pattern, and the search
// goes on from the current node.
BrowserEffect typeIntoPattern(BrowserState& st, int key);
