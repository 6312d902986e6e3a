/*
 * Turns keys into changes of a ChooserState, and that state into positioned text, without touching
 * the terminal. chooserKey looks up the action bound to a key and runs it; the action changes the
 * state and returns the KeyEffect that the caller has to carry out. Some actions leave first and
 * last out of step with the list or the bar, so placePage has to run before pageScreen, and
 * setChooserScreen before both, as they depend on pageSize. In filter mode another key table
 * applies, and first, last and bar count in the filter's subset instead of the whole list.
 */
#include "display/page.h"

#include "display/width.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

constexpr int LETTER_PAGE = 22; // a to v: w, x and z are keys
// Labels have at most two digits: typeDigit ends the choice at the second one, and pageScreen
// reserves three cells for the number and a space.
constexpr int NUMBER_PAGE = 99;
const char PROMPT[] = "Please choose one (<Enter> to abort): ";

// Plain ASCII text cut to at most cells characters.
std::string cut(std::string text, int cells)
{
    if (cells < 0) cells = 0;
    if (text.size() > static_cast<std::size_t>(cells)) text.resize(static_cast<std::size_t>(cells));
    return text;
}

// A format with a single %d simply ignores b. Text that does not fit into buf is truncated.
std::string format(const char* fmt, int a, int b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Pages are counted from the end of the list, so the partial page is the top one. With 50 entries
// and a page size of 22, the shown ranges go from 28-49 to 6-27 and then to 0-5, where last is
// below pageSize and the key does nothing more.
KeyEffect pageUp(ChooserState& st)
{
    if (st.last >= st.pageSize) {
        st.last -= st.pageSize;
        st.first = std::max(0, st.first - st.pageSize);
    }
    return KeyEffect::Draw;
}

// The reverse of pageUp: 0-5 becomes 6-27, a full page again. After a change of pageSize, last can
// step beyond the list here; placePage notices that and shows the final page.
KeyEffect pageDown(ChooserState& st)
{
    if (st.last < st.count - 1) {
        st.last += st.pageSize;
        st.first = st.last - st.pageSize + 1;
    }
    return KeyEffect::Draw;
}

// Runs the measurement at most once: measureLength is cleared after the first call, and later
// calls return the stored maxLength. Scroll actions have to read the bound through this function,
// as maxLength itself holds only its initial value until then.
int longest(ChooserState& st)
{
    if (st.measureLength) {
        st.maxLength = st.measureLength();
        st.measureLength = nullptr;
    }
    return st.maxLength;
}

// Every scroll action ends here, so callers may pass offsets below 0 or beyond the longest entry
// and rely on the clamp.
KeyEffect scrollTo(ChooserState& st, int offset)
{
    st.offset = std::clamp(offset, 0, std::max(longest(st), 0));
    return KeyEffect::Draw;
}

KeyEffect scrollLeft(ChooserState& st)
{
    return scrollTo(st, st.offset - 1);
}

KeyEffect scrollRight(ChooserState& st)
{
    return scrollTo(st, st.offset < longest(st) ? st.offset + 1 : st.offset);
}

KeyEffect scrollLeft10(ChooserState& st)
{
    return scrollTo(st, st.offset - 10);
}

KeyEffect scrollRight10(ChooserState& st)
{
    return scrollTo(st, st.offset + 10);
}

KeyEffect scrollToStart(ChooserState& st)
{
    return scrollTo(st, 0);
}

// Leaves the end of the longest entry near the middle of the screen: a length of 100 on 80 columns
// gives offset 60. If the entries are shorter than half the screen the difference is negative and
// becomes 0.
KeyEffect scrollToEnd(ChooserState& st)
{
    return scrollTo(st, longest(st) - st.cols / 2);
}

KeyEffect redraw(ChooserState&)
{
    return KeyEffect::Redraw;
}

KeyEffect suspend(ChooserState&)
{
    return KeyEffect::Suspend;
}

KeyEffect help(ChooserState&)
{
    return KeyEffect::Help;
}

KeyEffect abortChoosing(ChooserState& st)
{
    st.typed.clear();
    st.result = -1;
    return KeyEffect::End;
}

// The label typed so far: one or two digits, never more, since two complete the choice.
int typedLabel(const ChooserState& st)
{
    int label = 0;
    for (char digit : st.typed)
        label = label * 10 + (digit - '0');
    return label;
}

KeyEffect enter(ChooserState& st)
{
    // first counts from 0 and labels from 1, so the sum is a position counted from 1: label 3 on a
    // page with first 6 gives 9, the entry at index 8. An empty prompt aborts.
    st.result = st.typed.empty() ? -1 : st.first + typedLabel(st);
    return KeyEffect::End;
}

KeyEffect dropDigit(ChooserState& st)
{
    if (!st.typed.empty()) st.typed.pop_back();
    return KeyEffect::Draw;
}

// With 22 entries shown, 3 ends the choice at once because 30 is already too large, while 1 and 2
// wait for a second digit or Enter. With up to 9 entries shown the first digit is enough.
KeyEffect typeDigit(ChooserState& st, char digit)
{
    st.typed += digit;
    const int shown = st.last - st.first + 1;
    const int d = st.typed[0] - '0';
    // Complete as soon as no longer label can begin with what was typed.
    if (st.typed.size() >= 2 || shown <= 9 || (d >= 2 && shown < 10 * d)) {
        st.result = st.first + typedLabel(st);
        return KeyEffect::End;
    }
    return KeyEffect::Draw;
}

KeyEffect chooseLetter(ChooserState& st, int label)
{
    // Pending digits outweigh the letter.
    st.result = st.first + (st.typed.empty() ? label : typedLabel(st));
    return KeyEffect::End;
}

// Filter mode.

// A new subset: the bar goes to its last entry, on the bottom line next to the filter line.
void narrow(ChooserState& st)
{
    st.filter->setText(st.filterText);
    const int n = shownCount(st);
    st.bar = st.last = n - 1;
    st.first = std::max(0, n - st.pageSize);
}

KeyEffect typeFilterByte(ChooserState& st, int byte)
{
    // The state passed to mbrlen starts fresh each time because pendingBytes holds the character
    // from its first byte. In UTF-8, 0xC3 alone is incomplete and waits; with 0xA9 behind it the
    // two bytes are added together.
    st.pendingBytes += static_cast<char>(byte);
    std::mbstate_t state{};
    // Keys arrive a byte at a time: a character narrows the list once it is whole. Bytes that start no
    // character of the locale are taken as they are.
    if (std::mbrlen(st.pendingBytes.data(), st.pendingBytes.size(), &state) == static_cast<std::size_t>(-2))
        return KeyEffect::Draw;
    st.filterText += st.pendingBytes;
    st.pendingBytes.clear();
    narrow(st);
    return KeyEffect::Draw;
}

KeyEffect dropFilterCharacter(ChooserState& st)
{
    // An unfinished character has not reached filterText or the filter yet, so dropping it needs
    // no new subset.
    if (!st.pendingBytes.empty()) {
        st.pendingBytes.clear();
        return KeyEffect::Draw;
    }
    if (st.filterText.empty()) return KeyEffect::Draw;
    // Characters are found from the start: in some encodings a byte below 0x80 continues one.
    std::size_t lastStart = 0;
    for (std::size_t i = 0; i < st.filterText.size(); i += glyphAt(st.filterText, i).len)
        lastStart = i;
    st.filterText.resize(lastStart);
    narrow(st);
    return KeyEffect::Draw;
}

KeyEffect openFilterMode(ChooserState& st)
{
    openFilter(st);
    return KeyEffect::Draw;
}

// Gives back the page that openFilter saved. bar keeps its old value, which is harmless to the
// whole list's page and is replaced by narrow when filter mode opens again.
KeyEffect leaveFilter(ChooserState& st)
{
    st.filtering = false;
    st.filterText.clear();
    st.pendingBytes.clear();
    st.filter->setText("");
    st.first = st.savedFirst;
    st.last = st.savedLast;
    return KeyEffect::Draw;
}

// With an empty subset the bar becomes 0 rather than -1, which is why takeBar compares it with
// shownCount as well as with 0.
KeyEffect moveBar(ChooserState& st, int by)
{
    st.bar = std::clamp(st.bar + by, 0, std::max(shownCount(st) - 1, 0));
    return KeyEffect::Draw;
}

KeyEffect barUp(ChooserState& st)
{
    return moveBar(st, -1);
}

KeyEffect barDown(ChooserState& st)
{
    return moveBar(st, 1);
}

KeyEffect barPageUp(ChooserState& st)
{
    return moveBar(st, -st.pageSize);
}

KeyEffect barPageDown(ChooserState& st)
{
    return moveBar(st, st.pageSize);
}

KeyEffect takeBar(ChooserState& st)
{
    // With nothing left to take the typed text stays, to be widened again.
    if (st.bar < 0 || st.bar >= shownCount(st)) return KeyEffect::Draw;
    // shown() yields the index in the whole list, counted from 0; adding 1 makes result the same
    // kind of position that a typed label gives. If the bar is on the third line of the subset and
    // that is entry 40, result is 41.
    st.result = static_cast<int>(st.filter->shown()[static_cast<std::size_t>(st.bar)]) + 1;
    return KeyEffect::End;
}

// The entry at a position of the page: in filter mode, of the filter's subset.
int entryAt(const ChooserState& st, int k)
{
    return st.filtering ? static_cast<int>(st.filter->shown()[static_cast<std::size_t>(k)]) : k;
}

// The cells of s that fall into ranges, as they show after skipping skip characters within cells cells.
void addMatched(std::vector<WindowText>& out, int row, int col, std::string_view s, const ByteRanges& ranges,
                int skip, int cells)
{
    std::size_t r = 0;
    int used = 0, skipped = 0;
    for (std::size_t i = 0; i < s.size() && r < ranges.size();) {
        const Glyph g = clusterAt(s, i);
        if (skipped < skip) {
            ++skipped;
        } else {
            if (used + g.width > cells) break;
            // r only moves forward, so the ranges must be in ascending order. This loop also
            // passes those that ended within the skipped characters.
            while (r < ranges.size() && ranges[r].second <= i)
                ++r;
            if (r < ranges.size() && ranges[r].first < i + g.len) {
                // A matched character that directly follows the previous piece on the same row
                // extends it; after a gap a new piece begins.
                if (!out.empty() && out.back().row == row &&
                    out.back().col + displayWidth(out.back().text) == col + used)
                    appendGlyph(out.back().text, s, i, g);
                else {
                    out.push_back({row, col + used, ""});
                    appendGlyph(out.back().text, s, i, g);
                }
            }
            used += g.width;
        }
        i += g.len;
    }
}

} // namespace

int shownCount(const ChooserState& st)
{
    return st.filtering ? static_cast<int>(st.filter->shown().size()) : st.count;
}

void openFilter(ChooserState& st)
{
    // A second opening must not get past this line: it would replace the saved page of the whole
    // list with one of the subset.
    if (!st.filter || st.filtering) return;
    st.savedFirst = st.first;
    st.savedLast = st.last;
    st.filtering = true;
    st.typed.clear();
    st.filterText.clear();
    st.pendingBytes.clear();
    narrow(st);
}

int displayLength(std::string_view s)
{
    int n = 0;
    for (std::size_t i = 0; i < s.size(); i += clusterAt(s, i).len)
        ++n;
    return n;
}

std::string visiblePart(std::string_view s, int skip, int cells, int& used)
{
    std::string out;
    used = 0;
    int skipped = 0;
    for (std::size_t i = 0; i < s.size();) {
        Glyph g = clusterAt(s, i);
        if (skipped < skip) {
            ++skipped;
        } else {
            // A wide character that does not fit ends the text, leaving a cell free: with 5 cells,
            // characters of width 2 stop at used 4.
            if (used + g.width > cells) break;
            appendGlyph(out, s, i, g);
            used += g.width;
        }
        i += g.len;
    }
    return out;
}

// Three lines are kept for the input window. A screen of 50 lines gives height 47 and a page of 47
// entries with numbers, but 22 with letters. pageScreen divides by pageSize, so it needs a screen
// of more than 3 lines.
void setChooserScreen(ChooserState& st, int lines, int cols)
{
    st.cols = cols;
    st.height = lines - 3;
    st.pageSize = std::min(st.height, st.numbers ? NUMBER_PAGE : LETTER_PAGE);
}

// The first call needs recompute: last starts at -1, which would pass the test for an unchanged
// page when the list is longer than a page, and nothing would be shown.
void placePage(ChooserState& st, bool recompute)
{
    const int n = shownCount(st), p = st.pageSize;
    if (st.filtering) {
        // The page follows the bar, moving no further than it must.
        st.bar = std::clamp(st.bar, 0, n - 1);
        if (n <= p) {
            st.first = 0;
        } else {
            // The first clamp brings the bar into the page, the second keeps the page inside the
            // subset. With 50 entries, a page of 10 and first 40, moving the bar from 49 to 39
            // sets first to 39, so the bar is on the top line.
            st.first = std::clamp(st.first, st.bar - p + 1, st.bar);
            st.first = std::clamp(st.first, 0, n - p);
        }
        st.last = std::min(n, st.first + p) - 1;
        return;
    }
    if (!recompute && st.last < n && n > p) return;
    // A valid last entry stays on the bottom line and the page grows or shrinks at its top.
    // Otherwise the final page is shown, as at the start.
    if (st.last >= 0 && st.last < n && n > p) {
        st.first = std::max(0, st.last - p + 1);
    } else {
        st.last = n - 1;
        st.first = std::max(0, n - p);
    }
}

int topLine(const ChooserState& st)
{
    return st.last < st.pageSize - 1 ? st.height - 1 - st.last : st.height - st.pageSize;
}

// The order here is the order of the help lines, and a binding without help text gets none.
// Letters from a to v must stay unbound, because chooserKey searches this table before it treats a
// key as a label. The table is static since findBinding returns pointers into it.
const std::vector<ChooserBinding>& chooserKeys()
{
    static const std::vector<ChooserBinding> keys = {
        {{'w', TKEY_UP}, {TKEY_PPAGE}, pageUp, "page up"},
        {{'x', 'z', TKEY_DOWN}, {TKEY_NPAGE}, pageDown, "page down"},
        {{',', TKEY_LEFT}, {}, scrollLeft, "scroll 1 left"},
        {{'.', TKEY_RIGHT}, {}, scrollRight, "scroll 1 right"},
        {{'<', '['}, {}, scrollLeft10, "scroll 10 left"},
        {{'>', ']'}, {}, scrollRight10, "scroll 10 right"},
        {{1, TKEY_HOME}, {}, scrollToStart, "scroll to beginning"},
        {{5, TKEY_END}, {}, scrollToEnd, "scroll to end"},
        {{'/'}, {}, openFilterMode, "filter: typed words narrow the list"},
        {{12, TKEY_F5}, {TKEY_RESIZE}, redraw, "redraw screen"},
        {{26}, {}, suspend, "suspend (fg goes on)"},
        {{3, 27}, {TKEY_GONE}, abortChoosing, "abort"},
        // With digits typed, Enter chooses; the help names only what it does on an empty prompt.
        {{13}, {TKEY_ENTER}, enter, "abort"},
        {{}, {'?', TKEY_F1}, help},
        {{}, {8, 127, TKEY_BACKSPACE}, dropDigit},
    };
    return keys;
}

// Printable characters are missing here because they belong to the filter text; even ? is typed,
// so help opens with F1 alone. Esc goes back to the whole list instead of aborting.
const std::vector<ChooserBinding>& filterKeys()
{
    static const std::vector<ChooserBinding> keys = {
        {{TKEY_UP}, {}, barUp, "bar up"},
        {{TKEY_DOWN}, {}, barDown, "bar down"},
        {{TKEY_PPAGE}, {}, barPageUp, "bar a page up"},
        {{TKEY_NPAGE}, {}, barPageDown, "bar a page down"},
        {{TKEY_LEFT}, {}, scrollLeft, "scroll 1 left"},
        {{TKEY_RIGHT}, {}, scrollRight, "scroll 1 right"},
        {{1, TKEY_HOME}, {}, scrollToStart, "scroll to beginning"},
        {{5, TKEY_END}, {}, scrollToEnd, "scroll to end"},
        {{TKEY_BACKSPACE}, {8, 127}, dropFilterCharacter, "remove the last typed character"},
        {{13}, {TKEY_ENTER}, takeBar, "go to the entry under the bar"},
        {{27}, {}, leaveFilter, "leave filter mode: the whole list again"},
        {{12, TKEY_F5}, {TKEY_RESIZE}, redraw, "redraw screen"},
        {{26}, {}, suspend, "suspend (fg goes on)"},
        {{3}, {TKEY_GONE}, abortChoosing, "abort"},
        {{}, {TKEY_F1}, help},
    };
    return keys;
}

bool actsWhenBlocked(int key)
{
    const ChooserBinding* binding = findBinding(chooserKeys(), key);
    // Comparing actions instead of keys covers aliases too: TKEY_RESIZE has to pass, or enlarging
    // the screen could not bring the list back.
    return binding && (binding->action == redraw || binding->action == abortChoosing);
}

KeyEffect chooserKey(ChooserState& st, int key)
{
    if (st.filtering) {
        if (const ChooserBinding* binding = findBinding(filterKeys(), key)) return binding->action(st);
        // Bytes up to 0xFF are accepted so that multibyte characters can arrive in parts. The TKEY
        // codes lie far above and never count as text.
        if (key >= ' ' && key <= 0xFF && key != 127) return typeFilterByte(st, key);
        return KeyEffect::Draw;
    }
    if (const ChooserBinding* binding = findBinding(chooserKeys(), key)) return binding->action(st);
    if (key >= '0' && key <= '9') return typeDigit(st, static_cast<char>(key));
    // Letters beyond the height of the window are ignored: with height 10, j is label 10 and k
    // only draws.
    if (key >= 'a' && key <= 'v' && key - 'a' + 1 <= st.height) return chooseLetter(st, key - 'a' + 1);
    return KeyEffect::Draw;
}

namespace {

void addCountLine(ChooserScreen& screen, const ChooserState& st, CountLine countLine)
{
    if (countLine == CountLine::None) return;
    const char* fmt = countLine == CountLine::Perfect ? "Perfect match for %d directories."
                                                      : "Wild match for %d directories.";
    // The number is that of the whole list, also while a filter shows fewer.
    screen.input.push_back({1, 0, cut(format(fmt, st.count), st.cols - 1)});
}

// The input window in filter mode: how many entries are left, and the filter line with the cursor.
ChooserScreen filterLines(const ChooserState& st, ChooserScreen screen, CountLine countLine)
{
    std::string status = format(" %d/%d  <Enter>=go <Esc>=all F1=help ", shownCount(st), st.count);
    const int width = static_cast<int>(status.size());
    screen.input.push_back({0, width <= st.cols ? st.cols - width : 0, cut(status, st.cols)});
    addCountLine(screen, st, countLine);
    // A long text shows its end, where the typing goes on.
    const int cells = st.cols - 2;
    constexpr int ALL = 1 << 30;
    int skip = 0, used = 0;
    std::string shown = visiblePart(st.filterText, 0, ALL, used);
    // Dropping whole characters until the rest fits keeps wide ones intact. ALL lifts the cell
    // limit, so used measures the complete rest and not just a part that fits.
    while (used > std::max(cells, 0))
        shown = visiblePart(st.filterText, ++skip, ALL, used);
    screen.cursorCol = std::min(1 + used, std::max(st.cols - 1, 0));
    screen.input.push_back({2, 0, cut("/", st.cols - 1) + shown});
    return screen;
}

} // namespace

ChooserScreen pageScreen(const ChooserState& st, const std::vector<std::string_view>& entries, int marked,
                         CountLine countLine)
{
    ChooserScreen screen;
    const int lastCol = st.cols - 1; // never written, so that no line wraps
    const int labelWidth = st.numbers ? 3 : 2;
    const int top = topLine(st);
    const int n = shownCount(st);
    for (int k = std::max(0, st.first); k <= st.last && k < n; ++k) {
        const int place = k - st.first;
        // k is a place in the shown list and e the entry's index in the whole list. entries,
        // marked and matchedRanges go by e, the bar by k.
        const int e = entryAt(st, k);
        if (e >= static_cast<int>(entries.size())) break;
        // Filtering, letters type and the bar marks the entry Enter takes.
        std::string label =
            st.filtering
                ? std::string(k == st.bar ? ">" : "").append(static_cast<std::size_t>(labelWidth), ' ')
            : st.numbers ? format("%2d ", place + 1)
                         : format("%c ", 'a' + place);
        label.resize(static_cast<std::size_t>(labelWidth));
        std::string line = cut(label, lastCol);
        int used = 0;
        const std::string_view entry = entries[static_cast<std::size_t>(e)];
        line += visiblePart(entry, st.offset, lastCol - labelWidth, used);
        // The mark is left out when it would reach the last column. The test uses cells, since the
        // byte length of line can be larger than its width.
        if (e == marked && labelWidth + used + 2 < lastCol) line += " *";
        if (st.filtering) {
            addMatched(screen.matched, top + place, labelWidth, entry,
                       st.filter->matchedRanges(static_cast<std::size_t>(e)), st.offset,
                       lastCol - labelWidth);
            if (k == st.bar) screen.barRow = top + place;
        }
        screen.scroll.push_back({top + place, 0, std::move(line)});
    }

    if (st.filtering) return filterLines(st, std::move(screen), countLine);
    // Rounding down fits pages counted from the end: with 50 entries and a page size of 22, last
    // values of 5, 27 and 49 give pages 1, 2 and 3 of 3.
    std::string status = format(" w=up x=down ?=help  Page %d/%d ", st.last / st.pageSize + 1,
                                (st.count - 1) / st.pageSize + 1);
    const int width = static_cast<int>(status.size());
    screen.input.push_back({0, width <= st.cols ? st.cols - width : 0, cut(status, st.cols)});
    addCountLine(screen, st, countLine);
    std::string prompt = cut(PROMPT + st.typed, lastCol);
    screen.cursorCol = static_cast<int>(prompt.size());
    screen.input.push_back({2, 0, std::move(prompt)});
    return screen;
}

std::vector<WindowText> helpScreen(const ChooserState& st)
{
    // The filter help is the longer one: its title, lines, gap and closing line fill rows 0 to 16,
    // which needs a height of 17. Another help line in filterKeys needs a higher limit here.
    if (st.height <= 16) return {{0, 0, cut("Screenheight must be > 20 for help.", st.cols - 1)}};
    std::vector<WindowText> help = st.filtering ? helpPage("Filter mode: typed characters narrow the list.",
                                                           helpLines(filterKeys(), 0), true)
                                                : helpPage(nullptr, helpLines(chooserKeys(), 0), true);
    for (WindowText& line : help)
        line.text = cut(std::move(line.text), st.cols - 1);
    return help;
}
