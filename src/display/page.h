// The full-screen chooser as plain data: its state, what each key does, and what a page or the help shows.
#pragma once

#include "display/filter.h"
#include "display/keys.h"
#include "stack/stack.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The shortest maximum length: short entries can still be scrolled this far.
constexpr int MIN_MAX_LENGTH = 32;

struct ChooserState
{
    int count = 0; // entries in the list or on the stack
    bool numbers = false;
    int cols = 0;
    int height = 0;   // lines of the scroll window: screen lines minus 3
    int pageSize = 0; // entries per page
    int first = 0;    // first and last shown entry, in display order from 0
    int last = -1;
    int offset = 0; // characters cut from the front of every shown entry
    int maxLength = MIN_MAX_LENGTH;
    // Measures maxLength when a scroll first needs it: counting the characters of a million entries
    // would hold up the first page for a bound that only horizontal scrolling reads.
    std::function<int()> measureLength;
    std::string typed; // digits typed so far
    int result = -1;   // once the chooser has ended: first + the chosen label, or -1

    // Filter mode: typed words narrow the list; first, last and bar then count in filter->shown().
    EntryFilter* filter = nullptr; // null: the view has no filter mode
    bool filtering = false;
    std::string filterText;   // whole characters typed
    std::string pendingBytes; // a character's first bytes while its others are still to come
    int bar = -1;             // the highlighted entry, taken by Enter
    int savedFirst = 0;       // the page of the whole list, given back on leaving filter mode
    int savedLast = -1;
};

// What the caller does after a key.
enum class KeyEffect { Draw, Redraw, Help, Suspend, End };

// Takes the scroll height and the page size from the screen size.
void setChooserScreen(ChooserState& st, int lines, int cols);
// Chooses the shown entries; with recompute (at the start and after a redraw) they are placed anew,
// otherwise only when the last key left them invalid or the whole list fits on one page.
void placePage(ChooserState& st, bool recompute);
// The scroll-window line of the first shown entry: the shown entries always end on the bottom line.
int topLine(const ChooserState& st);
// The chooser's keys; digits and the letters a to v are labels, every other key only draws.
using ChooserBinding = KeyBinding<ChooserState, KeyEffect>;
const std::vector<ChooserBinding>& chooserKeys();
// The keys of filter mode; every other character is typed into the filter line.
const std::vector<ChooserBinding>& filterKeys();
KeyEffect chooserKey(ChooserState& st, int key);
// While the screen is too small to show the list only abort and redraw act: nothing is chosen unseen.
bool actsWhenBlocked(int key);
// Filter mode with an empty filter line (no-op without a filter).
void openFilter(ChooserState& st);
// Entries in the list (or, filtering, shown by the filter).
int shownCount(const ChooserState& st);

struct ChooserScreen
{
    std::vector<WindowText> scroll;  // scroll window, rows 0 to height - 1
    std::vector<WindowText> input;   // input window, rows 0 to 2
    int cursorCol = 0;               // on row 2 of the input window, behind the typed number
    std::vector<WindowText> matched; // filter mode: the characters the words matched, over the scroll rows
    int barRow = -1;                 // filter mode: the scroll row under the bar
};

// Which count line a page shows.
enum class CountLine { Perfect, Wild, None };

// The page as it is drawn: entries in display order; marked is the display position that gets " *"
// (-1 for none).
ChooserScreen pageScreen(const ChooserState& st, const std::vector<std::string_view>& entries, int marked,
                         CountLine countLine);
// The help text that replaces the scroll window.
std::vector<WindowText> helpScreen(const ChooserState& st);

// Characters of a path as the chooser counts them: a character of the current locale together with the
// zero-width characters that follow it; a byte that is no printable character counts as one.
int displayLength(std::string_view s);
// The part of s that shows after skipping its first skip characters, in at most cells cells: never half
// a character; unprintable bytes become '?'. used receives the cells taken.
std::string visiblePart(std::string_view s, int skip, int cells, int& used);
