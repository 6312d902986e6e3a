#include "display/page.h"

#include "display/width.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int LETTER_PAGE = 22; // a to v: w, x and z are keys
constexpr int NUMBER_PAGE = 99;
const char PROMPT[] = "Please choose one (<Enter> to abort): ";

// Plain ASCII text cut to at most cells characters.
std::string cut(std::string text, int cells)
{
    if (cells < 0) cells = 0;
    if (text.size() > static_cast<std::size_t>(cells)) text.resize(static_cast<std::size_t>(cells));
    return text;
}

std::string format(const char* fmt, int a, int b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

KeyEffect pageUp(ChooserState& st)
{
    if (st.last >= st.pageSize) {
        st.last -= st.pageSize;
        st.first = std::max(0, st.first - st.pageSize);
    }
    return KeyEffect::Draw;
}

KeyEffect pageDown(ChooserState& st)
{
    if (st.last < st.count - 1) {
        st.last += st.pageSize;
        st.first = st.last - st.pageSize + 1;
    }
    return KeyEffect::Draw;
}

KeyEffect scrollTo(ChooserState& st, int offset)
{
    st.offset = std::clamp(offset, 0, std::max(st.maxLength, 0));
    return KeyEffect::Draw;
}

KeyEffect scrollLeft(ChooserState& st)
{
    return scrollTo(st, st.offset - 1);
}

KeyEffect scrollRight(ChooserState& st)
{
    return scrollTo(st, st.offset < st.maxLength ? st.offset + 1 : st.offset);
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

KeyEffect scrollToEnd(ChooserState& st)
{
    return scrollTo(st, st.maxLength - st.cols / 2);
}

KeyEffect redraw(ChooserState&)
{
    return KeyEffect::Redraw;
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
    st.result = st.typed.empty() ? -1 : st.first + typedLabel(st);
    return KeyEffect::End;
}

KeyEffect dropDigit(ChooserState& st)
{
    if (!st.typed.empty()) st.typed.pop_back();
    return KeyEffect::Draw;
}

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

} // namespace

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
            if (used + g.width > cells) break;
            appendGlyph(out, s, i, g);
            used += g.width;
        }
        i += g.len;
    }
    return out;
}

void setChooserScreen(ChooserState& st, int lines, int cols)
{
    st.cols = cols;
    st.height = lines - 3;
    st.pageSize = std::min(st.height, st.numbers ? NUMBER_PAGE : LETTER_PAGE);
}

void placePage(ChooserState& st, bool recompute)
{
    const int n = st.count, p = st.pageSize;
    if (!recompute && st.last < n && n > p) return;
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
        {{12, TKEY_F5}, {TKEY_RESIZE}, redraw, "redraw screen"},
        {{3, 27}, {TKEY_GONE}, abortChoosing, "abort"},
        // With digits typed, Enter chooses; the help names only what it does on an empty prompt.
        {{13}, {TKEY_ENTER}, enter, "abort"},
        {{}, {'?', TKEY_F1}, help},
        {{}, {8, 127, TKEY_BACKSPACE}, dropDigit},
    };
    return keys;
}

KeyEffect chooserKey(ChooserState& st, int key)
{
    if (const ChooserBinding* binding = findBinding(chooserKeys(), key)) return binding->action(st);
    if (key >= '0' && key <= '9') return typeDigit(st, static_cast<char>(key));
    if (key >= 'a' && key <= 'v' && key - 'a' + 1 <= st.height) return chooseLetter(st, key - 'a' + 1);
    return KeyEffect::Draw;
}

ChooserScreen pageScreen(const ChooserState& st, const std::vector<std::string_view>& entries, int marked,
                         CountLine countLine)
{
    ChooserScreen screen;
    const int lastCol = st.cols - 1; // never written, so that no line wraps
    const int labelWidth = st.numbers ? 3 : 2;
    const int top = topLine(st);
    for (int k = std::max(0, st.first); k <= st.last && k < static_cast<int>(entries.size()); ++k) {
        const int place = k - st.first;
        std::string line = cut(st.numbers ? format("%2d ", place + 1) : format("%c ", 'a' + place), lastCol);
        int used = 0;
        line += visiblePart(entries[static_cast<std::size_t>(k)], st.offset, lastCol - labelWidth, used);
        if (k == marked && labelWidth + used + 2 < lastCol) line += " *";
        screen.scroll.push_back({top + place, 0, std::move(line)});
    }

    std::string status = format(" w=up x=down ?=help  Page %d/%d ", st.last / st.pageSize + 1,
                                (st.count - 1) / st.pageSize + 1);
    const int width = static_cast<int>(status.size());
    screen.input.push_back({0, width <= st.cols ? st.cols - width : 0, cut(status, st.cols)});
    if (countLine != CountLine::None) {
        const char* fmt = countLine == CountLine::Perfect ? "Perfect match for %d directories."
                                                          : "Wild match for %d directories.";
        screen.input.push_back({1, 0, cut(format(fmt, st.count), lastCol)});
    }
    std::string prompt = cut(PROMPT + st.typed, lastCol);
    screen.cursorCol = static_cast<int>(prompt.size());
    screen.input.push_back({2, 0, std::move(prompt)});
    return screen;
}

std::vector<WindowText> helpScreen(const ChooserState& st)
{
    if (st.height <= 16) return {{0, 0, cut("Screenheight must be > 20 for help.", st.cols - 1)}};
    std::vector<WindowText> help = helpPage(nullptr, helpLines(chooserKeys(), 0), true);
    for (WindowText& line : help)
        line.text = cut(std::move(line.text), st.cols - 1);
    return help;
}
