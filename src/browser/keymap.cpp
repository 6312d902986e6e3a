/*
 * Turns key codes into changes of the browser's state. Two tables, for navigation and for search
 * mode, pair keys with small handlers; a handler works on the BrowserState it is given and returns
 * the effect left to the caller, mostly to draw again. The tree work is done by the navigation and
 * search functions, and whatever moves lines must also renew st.bottom, the last line of the view.
 * The pattern keeps its direction, '/' or '?', as its first byte, so a size of 1 means nothing
 * typed yet, and it outlives search mode so that it can be repeated.
 */
#include "browser/keymap.h"

#include "browser/flags.h"
#include "browser/navigate.h"
#include "browser/search.h"
#include "display/width.h"

#include <cwchar>

namespace {

// Counted in bytes with the direction, so at most 254 bytes can be typed.
constexpr std::size_t PATTERN_MAX = 255;
constexpr BrowserEffect DRAW = BrowserEffect::Draw;

// Searches for the current node's own name and leaves the typed pattern alone. The true passed to
// the search is what sets this apart from a pattern search, which passes false.
void sameName(BrowserState& st, bool forward)
{
    const std::string name(st.current->name());
    st.current = forward ? searchForward(name, st.current, true, st.ignoreCase, st.ignoreDiacritics)
                         : searchBackward(name, st.current, true, st.ignoreCase, st.ignoreDiacritics);
}

// Whether the current node matches the typed pattern; an empty one matches.
void checkFound(BrowserState& st)
{
    // The size test comes first because substr(1) throws on an empty string, which the pattern is
    // until a search has been started.
    st.notFound = st.pattern.size() > 1 && !matchNode(std::string_view(st.pattern).substr(1), st.current,
                                                      false, st.ignoreCase, st.ignoreDiacritics);
}

// Whether s ends in the first bytes of a character whose others are still to come.
bool endsInPartialCharacter(const std::string& s)
{
    std::size_t last = 0;
    // Characters can't be found reliably from the end, so the walk starts at the front and last
    // stops at the start of the final one.
    for (std::size_t i = 0; i < s.size(); i += glyphAt(s, i).len)
        last = i;
    // A fresh state for each call, so that the answer depends on these bytes alone and not on an
    // earlier call.
    std::mbstate_t state{};
    // mbrlen gives -2 for a valid but unfinished character and -1 for an invalid one, which does
    // not count as partial. In UTF-8, "/" and 0xC3 give -2; once 0xA9 follows, the result is 2 and
    // the search may run. An empty s stops at the size test.
    return s.size() > last &&
           std::mbrlen(s.data() + last, s.size() - last, &state) == static_cast<std::size_t>(-2);
}

// Moves to the node the search gives, then has checkFound test that node against the pattern to
// set notFound.
void searchPattern(BrowserState& st)
{
    // While a character is half typed, both the current node and notFound stay as they were.
    if (st.pattern.size() <= 1 || endsInPartialCharacter(st.pattern)) return;
    const std::string_view typed = std::string_view(st.pattern).substr(1);
    st.current = st.pattern[0] == '/'
                     ? searchForward(typed, st.current, false, st.ignoreCase, st.ignoreDiacritics)
                     : searchBackward(typed, st.current, false, st.ignoreCase, st.ignoreDiacritics);
    checkFound(st);
}

// Moves.
BrowserEffect left(BrowserState& st)
{
    // With alternative navigation in the compact tree this folds an open node instead of moving,
    // which is why st.bottom is passed to be updated.
    st.current = goLeft(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect right(BrowserState& st)
{
    // A folded node is unfolded first, which renews st.bottom, and the move then goes to its first
    // subdir.
    st.current = goRight(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect up(BrowserState& st)
{
    // Needs no bottom: where goUp moves by lines, the node's own line is limit enough.
    st.current = goUp(st.current, st.flags);
    return DRAW;
}

BrowserEffect down(BrowserState& st)
{
    st.current = goDown(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect lineStart(BrowserState& st)
{
    st.current = goLineStart(st.current);
    return DRAW;
}

BrowserEffect lineEnd(BrowserState& st)
{
    // In the wide tree this follows the first subdirs, which share their parent's line; in the
    // compact tree the node stays where it is.
    st.current = goLineEnd(st.current, st.flags);
    return DRAW;
}

BrowserEffect viewRoot(BrowserState& st)
{
    // While zoomed in, this is the zoomed directory, since zooming cuts its parent link.
    st.current = goViewRoot(st.current);
    return DRAW;
}

BrowserEffect lastDir(BrowserState& st)
{
    st.current = goLastNode(st.current);
    return DRAW;
}

BrowserEffect moveLines(BrowserState& st, int32_t count)
{
    st.current = goLines(st.current, count, st.bottom);
    return DRAW;
}

BrowserEffect pageForward(BrowserState& st)
{
    return moveLines(st, st.height);
}

BrowserEffect pageBackward(BrowserState& st)
{
    return moveLines(st, -st.height);
}

BrowserEffect halfPageUp(BrowserState& st)
{
    return moveLines(st, -(st.height / 2));
}

BrowserEffect halfPageDown(BrowserState& st)
{
    return moveLines(st, st.height / 2);
}

// Searches.
BrowserEffect sameNameForward(BrowserState& st)
{
    sameName(st, true);
    return DRAW;
}

BrowserEffect sameNameBackward(BrowserState& st)
{
    sameName(st, false);
    return DRAW;
}

// Takes back one step of typing. With just the direction left it ends search mode, and an empty
// pattern stays as it is. The current node does not move back; it is merely tested again against
// the shorter pattern.
BrowserEffect shortenPattern(BrowserState& st)
{
    if (st.pattern.size() == 1) {
        st.searchMode = false;
        st.notFound = false;
    } else if (st.pattern.size() > 1) {
        // One character, not one byte; characters are found from the start, after the direction.
        std::size_t last = 1;
        // Starts at 1 to step over the direction. In UTF-8 "/aé" has 4 bytes: i takes 1 and 2,
        // last ends at 2, and "/a" remains.
        for (std::size_t i = 1; i < st.pattern.size(); i += glyphAt(st.pattern, i).len)
            last = i;
        st.pattern.resize(last);
        checkFound(st);
    }
    return DRAW;
}

// Backspace in navigation mode: the previous dir of the same name, and a shorter remembered pattern.
BrowserEffect sameNameBackwardAndShorten(BrowserState& st)
{
    // The move comes first, so that shortenPattern tests the shorter pattern against the new node.
    sameName(st, false);
    return shortenPattern(st);
}

BrowserEffect startSearch(BrowserState& st, char direction)
{
    st.searchMode = true;
    st.notFound = false;
    // Drops the earlier pattern at once, so a search ended before anything is typed leaves nothing
    // to repeat.
    st.pattern.assign(1, direction);
    return DRAW;
}

BrowserEffect searchForwardMode(BrowserState& st)
{
    return startSearch(st, '/');
}

BrowserEffect searchBackwardMode(BrowserState& st)
{
    return startSearch(st, '?');
}

BrowserEffect repeatSearch(BrowserState& st)
{
    searchPattern(st);
    return DRAW;
}

BrowserEffect endSearch(BrowserState& st)
{
    // The pattern is kept for repeatSearch.
    st.searchMode = false;
    st.notFound = false;
    return DRAW;
}

// Switches.
BrowserEffect toggleAltNav(BrowserState& st)
{
    // The layout does not depend on this bit, nor on BROWSER_CENTER, so neither switch needs a
    // relayout.
    st.flags ^= BROWSER_ALT_NAV;
    return DRAW;
}

BrowserEffect toggleCenter(BrowserState& st)
{
    st.flags ^= BROWSER_CENTER;
    return DRAW;
}

BrowserEffect toggleAscii(BrowserState& st)
{
    // With BROWSER_CJK set, the step to a subdir in the compact tree changes between 7 columns and
    // 4, so the x positions must be set again.
    st.flags ^= BROWSER_ASCII;
    // Line-drawing cells are two columns wide only when not drawn in ASCII.
    if (st.flags & BROWSER_CJK) st.bottom = relayoutView(st.current, st.flags);
    return DRAW;
}

BrowserEffect toggleCompact(BrowserState& st)
{
    st.flags ^= BROWSER_COMPACT;
    st.bottom = relayoutView(st.current, st.flags);
    return DRAW;
}

// Zooming and folding.
BrowserEffect zoomInto(BrowserState& st)
{
    // Does nothing on the root of the view, which has no parent to save on the stack.
    zoomIn(st.zoomStack.get(), st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect zoomOutOf(BrowserState& st)
{
    // Undoes one zoom level and keeps the current node; with an empty stack nothing changes.
    zoomOut(st.zoomStack.get(), st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect foldLevel(BrowserState& st)
{
    // Folds the current node and its siblings where they have subdirs. Their parent stays open, so
    // the current node remains visible.
    foldCurrentLevel(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect foldSubdirs(BrowserState& st)
{
    foldSubdirLevel(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect foldBelow(BrowserState& st)
{
    // The target is the parent, or the node itself at the root of the view. setFoldBelow folds the
    // whole subtree and then reopens the target, so the current node is still shown.
    setFoldBelow(foldBelowTarget(st.current), true, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect unfoldBelow(BrowserState& st)
{
    setFoldBelow(foldBelowTarget(st.current), false, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect unfoldEverything(BrowserState& st)
{
    // Starts at the root of the view, so while zoomed in, directories outside the zoomed one keep
    // their folds.
    unfoldAll(st.current, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect fold(BrowserState& st)
{
    setFold(st.current, true, st.flags, st.bottom);
    return DRAW;
}

BrowserEffect unfold(BrowserState& st)
{
    setFold(st.current, false, st.flags, st.bottom);
    return DRAW;
}

// Effects for the caller.
BrowserEffect selectDir(BrowserState& st)
{
    // The effect carries no path, so it is left in the state for the caller.
    st.result = selectedPath(st);
    return BrowserEffect::Select;
}

// This handler and the three after it leave the state alone and just name what the caller has to
// do.
BrowserEffect abortBrowsing(BrowserState&)
{
    return BrowserEffect::Abort;
}

BrowserEffect redraw(BrowserState&)
{
    return BrowserEffect::Redraw;
}

BrowserEffect suspend(BrowserState&)
{
    return BrowserEffect::Suspend;
}

BrowserEffect help(BrowserState&)
{
    return BrowserEffect::Help;
}

} // namespace

const std::vector<BrowserBinding>& navigationKeys()
{
    // Built on the first call and kept until the program ends, so the reference stays valid. Codes
    // below 32 are ASCII control characters, the low five bits of a letter: 'v' is 118, and 118 &
    // 31 gives 22, Ctrl-V.
    static const std::vector<BrowserBinding> keys = {
        {{'h', TKEY_LEFT}, {','}, left, "go left", HELP_NAVIGATION_1},
        {{'j', TKEY_DOWN}, {}, down, "go down", HELP_NAVIGATION_1},
        {{'k', TKEY_UP}, {}, up, "go up", HELP_NAVIGATION_1},
        {{'l', TKEY_RIGHT}, {'.'}, right, "go right", HELP_NAVIGATION_1},
        {{'*', 'v', ' '}, {22}, sameNameForward, "go forward to dir with same name", HELP_NAVIGATION_1},
        {{'#', 'p'}, {16}, sameNameBackward, "go backward to dir with same name", HELP_NAVIGATION_1},
        {{TKEY_BACKSPACE}, {8}, sameNameBackwardAndShorten, "", HELP_NAVIGATION_1},
        {{'^', 'a'}, {1, TKEY_HOME}, lineStart, "go to beginning of line", HELP_NAVIGATION_1},
        {{'$', 'e'}, {5, TKEY_END}, lineEnd, "go to end of line", HELP_NAVIGATION_1},
        {{'1'}, {}, viewRoot, "go to root dir", HELP_NAVIGATION_1},
        {{'g', 'G'}, {7}, lastDir, "go to last dir", HELP_NAVIGATION_1},
        {{'f'}, {6, TKEY_NPAGE}, pageForward, "go page forward", HELP_NAVIGATION_1},
        {{'b'}, {2, TKEY_PPAGE}, pageBackward, "go page backward", HELP_NAVIGATION_1},
        {{'u'}, {21}, halfPageUp, "go half page up", HELP_NAVIGATION_1},
        {{'d'}, {4}, halfPageDown, "go half page down", HELP_NAVIGATION_1},
        {{'A'}, {}, toggleAltNav, "switch alternative tree navigation on/off", HELP_NAVIGATION_2},
        {{'t'}, {}, toggleCenter, "switch centered mode on/off", HELP_NAVIGATION_2},
        {{'T'}, {}, toggleAscii, "toggle between line drawing and ASCII characters", HELP_NAVIGATION_2},
        {{'m'}, {}, toggleCompact, "toggle between compact and wide tree", HELP_NAVIGATION_2},
        {{27, 'q'}, {24, 3, 17, 29}, abortBrowsing, "abort", HELP_NAVIGATION_2},
        {{'/'}, {}, searchForwardMode, "search forward", HELP_NAVIGATION_2},
        {{'?'}, {}, searchBackwardMode, "search backward", HELP_NAVIGATION_2},
        {{'n'}, {14}, repeatSearch, "repeat last / or ? search", HELP_NAVIGATION_2},
        {{12, TKEY_F5}, {TKEY_RESIZE}, redraw, "redraw screen", HELP_NAVIGATION_2},
        {{26}, {}, suspend, "suspend (fg goes on)", HELP_NAVIGATION_2},
        {{13}, {TKEY_ENTER}, selectDir, "select directory", HELP_NAVIGATION_2},
        {{'z', 'i', 9}, {}, zoomInto, "zoom in", HELP_ZOOM},
        {{'Z', 'o', 15}, {}, zoomOutOf, "zoom out", HELP_ZOOM},
        {{'c'}, {}, foldLevel, "condense: fold current level", HELP_ZOOM},
        {{'C'}, {}, foldSubdirs, "condense: fold subdir level", HELP_ZOOM},
        {{'w'}, {}, foldBelow, "condense: fold current and subdir levels", HELP_ZOOM},
        {{'y', 25}, {}, unfoldBelow, "uncondense: unfold current and subdir levels", HELP_ZOOM},
        {{'r', 18}, {}, unfoldEverything, "uncondense: unfold all directories", HELP_ZOOM},
        {{'-'}, {}, fold, "fold directory", HELP_ZOOM},
        {{'+', '='}, {}, unfold, "unfold directory", HELP_ZOOM},
        {{'l', TKEY_RIGHT}, {}, right, "unfold and go right", HELP_ZOOM},
        {{}, {127, TKEY_DC}, shortenPattern},
        {{}, {':', TKEY_F1}, help},
    };
    return keys;
}

const std::vector<BrowserBinding>& searchKeys()
{
    // Holds no printable characters, since one bound here could no longer be typed into a pattern.
    // Code 27 just leaves search mode here, while in navigation mode it aborts the browser.
    static const std::vector<BrowserBinding> keys = {
        {{TKEY_LEFT}, {}, left, "go left", HELP_SEARCH},
        {{TKEY_DOWN}, {}, down, "go down", HELP_SEARCH},
        {{TKEY_UP}, {}, up, "go up", HELP_SEARCH},
        {{TKEY_RIGHT}, {}, right, "go right", HELP_SEARCH},
        {{22}, {}, sameNameForward, "go forward to dir with same name", HELP_SEARCH},
        {{16}, {}, sameNameBackward, "go backward to dir with same name", HELP_SEARCH},
        {{1}, {TKEY_HOME}, lineStart, "go to beginning of line", HELP_SEARCH},
        {{5}, {TKEY_END}, lineEnd, "go to end of line", HELP_SEARCH},
        {{7}, {}, lastDir, "go to last dir", HELP_SEARCH},
        {{6}, {TKEY_NPAGE}, pageForward, "go page forward", HELP_SEARCH},
        {{2}, {TKEY_PPAGE}, pageBackward, "go page backward", HELP_SEARCH},
        {{21}, {}, halfPageUp, "go half page up", HELP_SEARCH},
        {{4}, {}, halfPageDown, "go half page down", HELP_SEARCH},
        {{27, 24}, {3, 17, 29}, endSearch, "abort SEARCH MODE", HELP_SEARCH},
        {{14}, {}, repeatSearch, "repeat last / or ? search", HELP_SEARCH},
        {{13}, {TKEY_ENTER}, selectDir, "select directory", HELP_SEARCH},
        {{}, {8, TKEY_BACKSPACE, 127, TKEY_DC}, shortenPattern},
        {{}, {9}, zoomInto},
        {{}, {15}, zoomOutOf},
        {{}, {25}, unfoldBelow},
        {{}, {18}, unfoldEverything},
        {{}, {12, TKEY_F5, TKEY_RESIZE}, redraw},
        {{}, {26}, suspend},
        {{}, {TKEY_F1}, help},
    };
    return keys;
}

BrowserEffect typeIntoPattern(BrowserState& st, int key)
{
    // Once the pattern is full, further keys are dropped and no search runs.
    if (st.pattern.size() < PATTERN_MAX) {
        // One byte for each call, so a multibyte character arrives over several calls and
        // searchPattern waits for its last byte.
        st.pattern += static_cast<char>(key & 0xFF);
        searchPattern(st);
    }
    return DRAW;
}
