#include "browser/screen.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "browser/navigate.h"
#include "browser/search.h"
#include "display/width.h"
#include "sys/pathbuf.h"
#include "treefile/path.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

constexpr std::size_t PATTERN_MAX = 255;

const char HINT[] = "/ = search forward,  ? = search backward,  : = help";

bool isLineCell(char c)
{
    return c >= CELL_HLINE && c <= CELL_BLANK;
}

void sameName(BrowserState& st, bool forward)
{
    const text name(st.current->name());
    st.current = forward ? searchForward(name, st.current, true, st.ignoreCase, st.ignoreDiacritics)
                         : searchBackward(name, st.current, true, st.ignoreCase, st.ignoreDiacritics);
}

void searchPattern(BrowserState& st)
{
    if (st.pattern.size() <= 1) return;
    const std::string_view typed = std::string_view(st.pattern).substr(1);
    st.current = st.pattern[0] == '/'
                     ? searchForward(typed, st.current, false, st.ignoreCase, st.ignoreDiacritics)
                     : searchBackward(typed, st.current, false, st.ignoreCase, st.ignoreDiacritics);
}

void startSearch(BrowserState& st, char direction)
{
    st.searchMode = true;
    st.pattern.assign(1, direction);
}

void patternBackspace(BrowserState& st)
{
    if (st.pattern.size() == 1)
        st.searchMode = false;
    else if (st.pattern.size() > 1)
        st.pattern.pop_back();
}

void toggle(BrowserState& st, int bit)
{
    st.flags ^= bit;
}

// The keys that only navigation mode knows. None when the key is not one of them, or, for the keys that
// the common table knows as well, when the common table is to be consulted after this one.
std::optional<BrowserEffect> navigationKey(BrowserState& st, int key)
{
    dirnode*& cur = st.current;
    const int f = st.flags;
    switch (key) {
    case 'h':
    case ',':
        cur = goLeft(cur, f, st.bottom);
        break;
    case 'l':
    case '.':
        cur = goRight(cur, f, st.bottom);
        break;
    case 'j':
        cur = goDown(cur, f, st.bottom);
        break;
    case 'k':
        cur = goUp(cur, f);
        break;
    case ' ':
    case '*':
    case 'v':
        sameName(st, true);
        break;
    case '#':
    case 'p':
        sameName(st, false);
        break;
    case 8:
    case TKEY_BACKSPACE:
        sameName(st, false);
        return std::nullopt;
    case '^':
    case 'a':
        cur = goLineStart(cur);
        break;
    case '$':
    case 'e':
        cur = goLineEnd(cur, f);
        break;
    case '1':
        cur = goViewRoot(cur);
        break;
    case 'g':
    case 'G':
        cur = goLastNode(cur);
        break;
    case 'f':
        cur = goLines(cur, st.height, st.bottom);
        break;
    case 'b':
        cur = goLines(cur, -st.height, st.bottom);
        break;
    case 'u':
        cur = goLines(cur, -(st.height / 2), st.bottom);
        break;
    case 'd':
        cur = goLines(cur, st.height / 2, st.bottom);
        break;
    case 'A':
        toggle(st, BROWSER_ALT_NAV);
        break;
    case 't':
        toggle(st, BROWSER_CENTER);
        break;
    case 'T':
        toggle(st, BROWSER_ASCII);
        // Line-drawing cells are two columns wide only when not drawn in ASCII.
        if (st.flags & BROWSER_CJK) st.bottom = relayoutView(cur, st.flags);
        break;
    case 'm':
        toggle(st, BROWSER_COMPACT);
        st.bottom = relayoutView(cur, st.flags);
        break;
    case 'q':
        return BrowserEffect::Abort;
    case '/':
    case '?':
        startSearch(st, static_cast<char>(key));
        break;
    case 'n':
        searchPattern(st);
        break;
    case ':':
        return BrowserEffect::Help;
    case 'z':
    case 'i':
        zoomIn(st.zoomStack.get(), cur, f, st.bottom);
        break;
    case 'Z':
    case 'o':
        zoomOut(st.zoomStack.get(), cur, f, st.bottom);
        break;
    case 'c':
        foldCurrentLevel(cur, f, st.bottom);
        break;
    case 'C':
        foldSubdirLevel(cur, f, st.bottom);
        break;
    case 'w':
        setFoldBelow(foldBelowTarget(cur), true, f, st.bottom);
        break;
    case 'y':
        setFoldBelow(foldBelowTarget(cur), false, f, st.bottom);
        break;
    case 'r':
        unfoldAll(cur, f, st.bottom);
        break;
    case '-':
        setFold(cur, true, f, st.bottom);
        break;
    case '+':
    case '=':
        setFold(cur, false, f, st.bottom);
        break;
    default:
        return std::nullopt;
    }
    return BrowserEffect::Draw;
}

// The keys of both modes; searching is the mode the key arrived in.
BrowserEffect commonKey(BrowserState& st, int key, bool searching)
{
    dirnode*& cur = st.current;
    const int f = st.flags;
    switch (key) {
    case 13:
    case TKEY_ENTER:
        st.result = selectedPath(st);
        return BrowserEffect::Select;
    case 27:
    case 24:
    case 3:
    case 17:
    case 29:
        if (!searching) return BrowserEffect::Abort;
        st.searchMode = false;
        break;
    case 8:
    case TKEY_BACKSPACE:
    case 127:
    case TKEY_DC:
        patternBackspace(st);
        break;
    case TKEY_LEFT:
        cur = goLeft(cur, f, st.bottom);
        break;
    case TKEY_RIGHT:
        cur = goRight(cur, f, st.bottom);
        break;
    case TKEY_UP:
        cur = goUp(cur, f);
        break;
    case TKEY_DOWN:
        cur = goDown(cur, f, st.bottom);
        break;
    case 1:
    case TKEY_HOME:
        cur = goLineStart(cur);
        break;
    case 5:
    case TKEY_END:
        cur = goLineEnd(cur, f);
        break;
    case 2:
    case TKEY_PPAGE:
        cur = goLines(cur, -st.height, st.bottom);
        break;
    case 6:
    case TKEY_NPAGE:
        cur = goLines(cur, st.height, st.bottom);
        break;
    case 21:
        cur = goLines(cur, -(st.height / 2), st.bottom);
        break;
    case 4:
        cur = goLines(cur, st.height / 2, st.bottom);
        break;
    case 7:
        cur = goLastNode(cur);
        break;
    case 22:
        sameName(st, true);
        break;
    case 16:
        sameName(st, false);
        break;
    case 14:
        searchPattern(st);
        break;
    case 9:
        zoomIn(st.zoomStack.get(), cur, f, st.bottom);
        break;
    case 15:
        zoomOut(st.zoomStack.get(), cur, f, st.bottom);
        break;
    case 25:
        setFoldBelow(foldBelowTarget(cur), false, f, st.bottom);
        break;
    case 18:
        unfoldAll(cur, f, st.bottom);
        break;
    case 12:
    case TKEY_F5:
    case TKEY_RESIZE:
        return BrowserEffect::Redraw;
    case TKEY_F1:
        return BrowserEffect::Help;
    default:
        if (searching && st.pattern.size() < PATTERN_MAX) {
            st.pattern += static_cast<char>(key & 0xFF);
            searchPattern(st);
        }
        break;
    }
    return BrowserEffect::Draw;
}

std::string statusPath(const BrowserState& st, int width)
{
    int columns = 0;
    return displayText(selectedPath(st), width, columns);
}

std::string statusPrompt(const BrowserState& st, int width)
{
    int columns = 0;
    std::string line = st.searchMode ? displayText("Search: " + st.pattern, width, columns)
                                     : displayText(HINT, width, columns);
    // The mode letters stand in the last columns unless the text covers them.
    for (int col = columns; col < width; ++col) {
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

BrowserState newBrowserState(dirnode* start, int flags, bool ignoreCase, bool ignoreDiacritics)
{
    BrowserState st;
    st.current = start;
    st.flags = flags;
    st.ignoreCase = ignoreCase;
    st.ignoreDiacritics = ignoreDiacritics;
    st.zoomStack = newZoomStack();
    dirnode* last = lastNode(start);
    st.bottom = last ? last->y() : 0;
    return st;
}

BrowserEffect browserKey(BrowserState& st, int key)
{
    if (key == TKEY_GONE) return BrowserEffect::Abort;
    if (!st.current) return BrowserEffect::Abort;
    const bool searching = st.searchMode;
    if (!searching)
        if (std::optional<BrowserEffect> effect = navigationKey(st, key)) return *effect;
    return commonKey(st, key, searching);
}

std::string selectedPath(const BrowserState& st)
{
    std::string path = getZoomPrefix(st.zoomStack.get());
    boundedAppend(path, getNodePath(st.current));
    qop_fixpath(path, QOP_MAXPATH);
    return path;
}

std::string finishedPath(std::string path, int home_defined)
{
    // Only a '/' in front of a drive goes: on a system without drives /tmp/x stays /tmp/x.
    if (home_defined && path.size() > 1 && path[0] == '/' && hasDrivePrefix(std::string_view(path).substr(1)))
        path.erase(0, 1);
    qop_fixpath(path, QOP_MAXPATH);
    return path;
}

std::string displayText(std::string_view bytes, int width, int& columns)
{
    std::string out;
    columns = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Glyph g = glyphAt(bytes, i);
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
        if (pos + g.width <= offset) {
            if (c == CELL_MARK_ON) reverse = true;
            if (c == CELL_MARK_OFF) reverse = false;
        } else {
            if (drawn == 0) row.reversed = reverse;
            // Never half a character: the part of a wide one that the offset leaves shows as blanks.
            const int visible = std::min(g.width, pos + g.width - offset);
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
    if (lineChange < 0)
        st.cursorRow = row >= h - 1 ? h - 2 : static_cast<int>(row);
    else
        st.cursorRow = row <= 0 ? 1 : static_cast<int>(row);

    BrowserScreen screen;
    dirnode* cur = st.current;
    if (!cur) return screen;
    const int32_t first = std::max<int32_t>(0, cur->y() - st.cursorRow);

    const int64_t end = static_cast<int64_t>(cur->x()) + displayWidth(cur->name()) + 3;
    if (end <= st.cols) {
        st.offset = 0;
    } else {
        const int over = static_cast<int>(std::min<int64_t>(end - st.cols, INT_MAX));
        if (over > st.offset || cur->x() <= st.offset) st.offset = over;
    }

    const int blankWidth = wideDrawing(st.flags) ? 2 : 1;
    screen.rows.resize(static_cast<std::size_t>(std::max(h, 0)));
    for (int i = 0; i < h; ++i) {
        const int32_t line = first + i;
        const dirnode* last = lastNodeOnLine(cur, line, st.flags);
        if (!last || st.cols <= 1) continue;
        const text* cells = buildTreeLine(last, line, cur, st.flags);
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

std::vector<std::vector<HelpLine>> helpPages(int height)
{
    if (height <= 21) return {{{0, "Screenheight must be > 21 for help."}}};
    return {
        {
            {0, "NAVIGATION MODE (1/2):"},
            {1, "h or <Left>       go left"},
            {2, "j or <Down>       go down"},
            {3, "k or <Up>         go up"},
            {4, "l or <Right>      go right"},
            {5, "* or v or <Space> go forward to dir with same name"},
            {6, "# or p or <BS>    go backward to dir with same name"},
            {7, "^ or a            go to beginning of line"},
            {8, "$ or e            go to end of line"},
            {9, "1                 go to root dir"},
            {10, "g or G            go to last dir"},
            {11, "f                 go page forward"},
            {12, "b                 go page backward"},
            {13, "u                 go half page up"},
            {14, "d                 go half page down"},
            {16, "Press any key."},
        },
        {
            {0, "NAVIGATION MODE (2/2):"},
            {1, "A                 switch alternative tree navigation on/off"},
            {2, "t                 switch centered mode on/off"},
            {3, "T                 toggle between line drawing and ASCII characters"},
            {4, "m                 toggle between compact and wide tree"},
            {5, "<Esc> or q        abort"},
            {6, "/                 search forward"},
            {7, "?                 search backward"},
            {8, "n                 repeat last / or ? search"},
            {9, "CTRL-l or F5      redraw screen"},
            {10, "<Enter>           select directory"},
            {12, "Press any key."},
        },
        {
            {0, "SEARCH MODE with wildcard and subdir support:"},
            {1, "<Left>            go left"},
            {2, "<Down>            go down"},
            {3, "<Up>              go up"},
            {4, "<Right>           go right"},
            {5, "CTRL-v            go forward to dir with same name"},
            {6, "CTRL-p            go backward to dir with same name"},
            {7, "CTRL-a            go to beginning of line"},
            {8, "CTRL-e            go to end of line"},
            {9, "CTRL-g            go to last dir"},
            {10, "CTRL-f            go page forward"},
            {11, "CTRL-b            go page backward"},
            {12, "CTRL-u            go half page up"},
            {13, "CTRL-d            go half page down"},
            {14, "<Esc> or CTRL-x   abort SEARCH MODE"},
            {15, "CTRL-n            repeat last / or ? search"},
            {16, "<Enter>           select directory"},
            {18, "Press any key."},
        },
        {
            {0, "ZOOMING:"},
            {1, "z or i or CTRL-i  zoom in"},
            {2, "Z or o or CTRL-o  zoom out"},
            {3, "c                 condense: fold current level"},
            {4, "C                 condense: fold subdir level"},
            {5, "w                 condense: fold current and subdir levels"},
            {6, "y or CTRL-y       uncondense: unfold current and subdir levels"},
            {7, "r or CTRL-r       uncondense: unfold all directories"},
            {8, "-                 fold directory"},
            {9, "+ or =            unfold directory"},
            {10, "l or <Right>      unfold and go right"},
            {11, "Press any key."},
        },
    };
}
