/*
 * Turns key codes into changes of a BrowserState, and that state into rows of cells and status
 * text. browserKey looks a key up in the table of the current mode and runs its action;
 * updateScreen then settles the scrolling and builds each tree line with TreeLineBuilder, which
 * treeRow cuts to the window. The cursor row and the horizontal offset stay in the state between
 * screens, so each screen depends on the one before it.
 */
#include "browser/screen.h"

#include "browser/flags.h"
#include "browser/keymap.h"
#include "browser/layout.h"
#include "browser/navigate.h"
#include "display/width.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <climits>

namespace {

const char HINT[] = "/ = search forward,  ? = search backward,  : = help";

// Relies on the line cell codes lying between CELL_HLINE and CELL_BLANK; treeRow reads a code
// outside that range as part of a name.
bool isLineCell(char c)
{
    return c >= CELL_HLINE && c <= CELL_BLANK;
}

std::string statusPath(const BrowserState& st, int width)
{
    int columns = 0;
    return displayText(selectedPath(st), width, columns);
}

// While notFound is set the pattern must still hold its direction character: substr(1) drops it
// for the message and throws on an empty string.
std::string statusPrompt(const BrowserState& st, int width)
{
    int columns = 0;
    // A failed search says so behind the pattern, which stays as typed.
    std::string line =
        !st.searchMode ? displayText(HINT, width, columns)
        : st.notFound
            ? displayText("Search: " + st.pattern + "   not found: " + st.pattern.substr(1), width, columns)
            : displayText("Search: " + st.pattern, width, columns);
    // The mode letters stand in the last columns unless the text covers them.
    for (int col = columns; col < width; ++col) {
        // updateScreen passes cols - 1 as width, so with 80 columns C stands in column 77 and A in
        // column 78; a text of 78 columns covers the C but not the A.
        if (col == st.cols - 3 && (st.flags & BROWSER_CJK))
            line += 'C';
        else if (col == st.cols - 2 && (st.flags & BROWSER_ALT_NAV))
            line += 'A';
        else
            line += ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

} // namespace

BrowserState newBrowserState(DirNode* start, int flags, bool ignoreCase, bool ignoreDiacritics)
{
    BrowserState st;
    st.current = start;
    st.flags = flags;
    st.ignoreCase = ignoreCase;
    st.ignoreDiacritics = ignoreDiacritics;
    st.zoomStack = newZoomStack();
    DirNode* last = lastNode(start);
    st.bottom = last ? last->y() : 0;
    return st;
}

BrowserEffect browserKey(BrowserState& st, int key)
{
    if (key == TKEY_GONE || !st.current) return BrowserEffect::Abort;
    const std::vector<BrowserBinding>& keys = st.searchMode ? searchKeys() : navigationKeys();
    // Bindings go before typing: a bound key never gets from here to typeIntoPattern, even in
    // search mode.
    if (const BrowserBinding* binding = findBinding(keys, key)) return binding->action(st);
    return st.searchMode ? typeIntoPattern(st, key) : BrowserEffect::Draw;
}

std::string selectedPath(const BrowserState& st)
{
    std::string path = getZoomPrefix(st.zoomStack.get());
    path += getNodePath(st.current);
    normalisePath(path, QOP_MAXPATH);
    return path;
}

std::string displayText(std::string_view bytes, int width, int& columns)
{
    std::string out;
    columns = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Glyph g = glyphAt(bytes, i);
        // A two-column glyph with one column left ends the text one column short. Zero-width
        // glyphs still join the text when the width is used up, but are dropped at its start,
        // where they have nothing to combine with.
        if (columns + g.width > width) break;
        if (g.width > 0 || !out.empty()) appendGlyph(out, bytes, i, g);
        columns += g.width;
        i += g.len;
    }
    return out;
}

TreeRow treeRow(std::string_view line, int offset, int width, int blankWidth)
{
    TreeRow row;
    int pos = 0;     // cells of the line before i
    int drawn = 0;   // cells put into the row
    int columns = 0; // columns they take; more than cells only with two-column blanks
    bool reverse = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        const Glyph g = isLineCell(c) ? Glyph{1, 1, true} : glyphAt(line, i);
        // Cells left of the offset are not drawn, but marks among them still count, or a highlight
        // begun there would be lost.
        if (pos + g.width <= offset) {
            if (c == CELL_MARK_ON) reverse = true;
            if (c == CELL_MARK_OFF) reverse = false;
        } else {
            if (drawn == 0) row.reversed = reverse;
            // Never half a character: the part of a wide one that the offset leaves shows as blanks.
            const int visible = std::min(g.width, pos + g.width - offset);
            // Cells and columns are limited separately: with blankWidth 2 and width 10, a blank
            // met after 9 columns would make 11, so the row ends at 9.
            const int taken = c == CELL_BLANK ? blankWidth : visible;
            // A row must never reach the last column: the window would wrap it onto the next row.
            if (drawn + visible > width || columns + taken > width) break;
            if (visible < g.width)
                row.cells.append(static_cast<std::size_t>(visible), ' ');
            else if (isLineCell(c))
                row.cells += c;
            else if (g.width > 0 || !row.cells.empty())
                appendGlyph(row.cells, line, i, g);
            drawn += visible;
            columns += taken;
        }
        pos += g.width;
        i += g.len;
    }
    return row;
}

BrowserScreen updateScreen(BrowserState& st, int32_t lineChange, bool recentre)
{
    const int h = st.height;
    if (recentre || st.cursorRow < 0) st.cursorRow = h / 2;
    // The view scrolls only when the current node would reach the top or bottom row.
    const int64_t row = static_cast<int64_t>(st.cursorRow) - lineChange;
    // lineChange is negative on a move down. In a window of 20 rows, one line down from row 18
    // gives row 19, which is held at 18, so the view scrolls instead; on the way up row 1 is the
    // limit.
    if (h < 3) // no room for a margin row: the current node's row is the window
        st.cursorRow = static_cast<int>(std::clamp<int64_t>(row, 0, std::max(h - 1, 0)));
    else if (lineChange < 0)
        st.cursorRow = row >= h - 1 ? h - 2 : static_cast<int>(row);
    else
        st.cursorRow = row <= 0 ? 1 : static_cast<int>(row);

    BrowserScreen screen;
    DirNode* cur = st.current;
    if (!cur) return screen;
    const int32_t first = std::max<int32_t>(0, cur->y() - st.cursorRow);

    const int64_t end = static_cast<int64_t>(cur->x()) + displayWidth(cur->name()) + 3;
    if (end <= st.cols) {
        st.offset = 0;
    } else {
        const int over = static_cast<int>(std::min<int64_t>(end - st.cols, INT_MAX));
        // An offset that still suits the node is kept, which avoids sideways jumps. With 80
        // columns, an end of 93 sets the offset to 13; a node from 60 to 88 then leaves it at 13,
        // while one too long for the screen that starts at 13 or before gets its own excess.
        if (over > st.offset || cur->x() <= st.offset) st.offset = over;
    }

    const int blankWidth = wideDrawing(st.flags) ? 2 : 1;
    TreeLineBuilder builder;
    screen.rows.resize(static_cast<std::size_t>(std::max(h, 0)));
    for (int i = 0; i < h; ++i) {
        const int32_t line = first + i;
        const DirNode* last = lastNodeOnLine(cur, line, st.flags);
        // A line without a node keeps the empty row made by resize, as does every line when no
        // column is left to draw in.
        if (!last || st.cols <= 1) continue;
        const std::string* cells = builder.build(last, line, cur, st.flags);
        if (cells)
            screen.rows[static_cast<std::size_t>(i)] = treeRow(*cells, st.offset, st.cols - 1, blankWidth);
    }

    screen.status[0].assign(static_cast<std::size_t>(std::max(st.cols, 0)), '-');
    screen.status[1] = statusPath(st, st.cols - 1);
    screen.status[2] = statusPrompt(st, st.cols - 1);
    return screen;
}

std::string rowText(const TreeRow& row, int flags)
{
    std::string out;
    for (char c : row.cells) {
        if (c == CELL_BLANK)
            out += wideDrawing(flags) ? "  " : " ";
        else
            out += asciiCell(c);
    }
    return out;
}

std::vector<std::vector<WindowText>> helpPages(int height)
{
    // The pages below are built from the same key tables that browserKey searches.
    if (height <= 21) return {{{0, 0, "Screenheight must be > 21 for help."}}};
    const std::vector<BrowserBinding>& navigation = navigationKeys();
    return {
        helpPage("NAVIGATION MODE (1/2):", helpLines(navigation, HELP_NAVIGATION_1), true),
        helpPage("NAVIGATION MODE (2/2):", helpLines(navigation, HELP_NAVIGATION_2), true),
        helpPage("SEARCH MODE with wildcard and subdir support:", helpLines(searchKeys(), HELP_SEARCH), true),
        helpPage("ZOOMING:", helpLines(navigation, HELP_ZOOM), false),
    };
}
