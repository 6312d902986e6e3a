// The tree browser as plain data: its state, what each key does, and what the two windows show. The
// curses layer (browser/browser) reads keys into browserKey and copies screens to the terminal.
#pragma once

#include "browser/navigate.h"
#include "browser/tree.h"
#include "display/keys.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BrowserState
{
    DirNode* current = nullptr;
    int flags = 0; // the browser's own copy of browser_flags
    bool ignoreCase = true;
    bool ignoreDiacritics = false;
    bool searchMode = false;
    // The direction character ('/' forward, '?' backward) and the typed pattern: at most 255 characters.
    std::string pattern;
    bool notFound = false; // no node matches the pattern: the search stayed on the last one that did
    std::unique_ptr<ZoomStack> zoomStack;
    int32_t bottom = 0; // the last line of the view
    int height = 0;     // rows of the tree window
    int cols = 0;       // columns of the screen
    int cursorRow = -1; // row of the current node's line; -1 until the first screen
    int offset = 0;     // cells of every tree line left out at the left
    std::optional<std::string> result;
};

// Ready to browse from start: no search, empty zoom stack, bottom line taken from the laid-out view.
BrowserState newBrowserState(DirNode* start, int flags, bool ignoreCase, bool ignoreDiacritics);

// What the curses layer does after a key, beyond drawing the screen anew.
enum class BrowserEffect { Draw, Redraw, Help, Suspend, Select, Abort };

// Carries out one key (a character code or a TermKey): moves, folds, zooms, searches, or tells the
// caller to redraw, help or end. Search mode appends the low 8 bits of a code that means nothing else.
// On Select the state's result holds the chosen path.
BrowserEffect browserKey(BrowserState& st, int key);

// The zoom prefix followed by the current node's path, normalised.
std::string selectedPath(const BrowserState& st);

// One row of the tree window: the cells of the tree line from the horizontal offset on, at most cols - 1
// cells. Line cell codes stay codes; name characters are printable characters of the locale or '?'; a
// wide character cut by the offset leaves a blank. reversed: the highlight was switched on in the part
// cut off, so drawing starts in reverse video.
struct TreeRow
{
    std::string cells;
    bool reversed = false;
};

struct BrowserScreen
{
    std::vector<TreeRow> rows; // one per row of the tree window; an empty row stays blank
    std::string status[3];     // the status window's rows, at most cols - 1 columns each but the first
};

// The cells of one tree line from offset cells on, at most width cells (a CELL_BLANK counts as one) and
// at most width columns on the screen, where a CELL_BLANK takes blankWidth columns.
TreeRow treeRow(std::string_view line, int offset, int width, int blankWidth = 1);
// Computes the screen after a key: moves the cursor row by lineChange (the current node's old line
// minus its new one) or puts it in the middle with recentre, adjusts the horizontal offset and builds
// every row and the status lines.
BrowserScreen updateScreen(BrowserState& st, int32_t lineChange, bool recentre);
// A row as text: line cells in ASCII (CELL_BLANK two blanks when wide), the marks as '<' and '>'.
std::string rowText(const TreeRow& row, int flags);

// Characters of the locale shown for bytes: unprintable ones and bytes that start no character become
// '?'; cut after at most width columns. columns receives the columns taken.
std::string displayText(std::string_view bytes, int width, int& columns);

// The help pages shown in a window of that height: four pages, or the one line that says the screen is
// too short.
std::vector<std::vector<WindowText>> helpPages(int height);
