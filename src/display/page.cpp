#include "display/page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace {

constexpr int LETTER_PAGE = 22; // a to v: w, x and z are keys
constexpr int NUMBER_PAGE = 99;
const char PROMPT[] = "Please choose one (<Enter> to abort): ";

// One character as the chooser shows it: its bytes, the cells it takes, and whether it can be printed.
struct Glyph
{
    std::size_t len;
    int width;
    bool printable;
};

// A single decoded character starting at i: its length in bytes and its wide value; len 0 for a byte that
// does not begin a valid character.
std::size_t decode(std::string_view s, std::size_t i, wchar_t& wc)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        wc = static_cast<wchar_t>(c);
        return c == 0 ? 0 : 1;
    }
    std::mbstate_t ps{};
    std::size_t r = std::mbrtowc(&wc, s.data() + i, s.size() - i, &ps);
    if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2) || r == 0) return 0;
    return r;
}

Glyph nextGlyph(std::string_view s, std::size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    Glyph g{1, 1, false};
    if (c >= 0x20 && c < 0x7f) {
        g.printable = true;
    } else {
        wchar_t wc;
        std::size_t len = decode(s, i, wc);
        if (len == 0) return g;
        int w = std::iswprint(static_cast<wint_t>(wc)) ? ::wcwidth(wc) : -1;
        // A zero-width character with nothing to sit on is shown as '?'.
        if (w <= 0) {
            g.len = len;
            return g;
        }
        g = {len, w, true};
    }
    // Combining marks and other zero-width characters belong to the character before them.
    while (i + g.len < s.size() && static_cast<unsigned char>(s[i + g.len]) >= 0x80) {
        wchar_t wc;
        std::size_t len = decode(s, i + g.len, wc);
        if (len == 0 || !std::iswprint(static_cast<wint_t>(wc)) || ::wcwidth(wc) != 0) break;
        g.len += len;
    }
    return g;
}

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

} // namespace

int displayLength(std::string_view s)
{
    int n = 0;
    for (std::size_t i = 0; i < s.size(); i += nextGlyph(s, i).len)
        ++n;
    return n;
}

std::string visiblePart(std::string_view s, int skip, int cells, int& used)
{
    std::string out;
    used = 0;
    int skipped = 0;
    for (std::size_t i = 0; i < s.size();) {
        Glyph g = nextGlyph(s, i);
        if (skipped < skip) {
            ++skipped;
        } else {
            if (used + g.width > cells) break;
            if (g.printable)
                out.append(s.substr(i, g.len));
            else
                out += '?';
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

KeyEffect chooserKey(ChooserState& st, int key)
{
    const int p = st.pageSize;
    switch (key) {
    case 'w':
    case CHOOSER_KEY_UP:
    case CHOOSER_KEY_PPAGE:
        if (st.last >= p) {
            st.last -= p;
            st.first = std::max(0, st.first - p);
        }
        return KeyEffect::Draw;
    case 'x':
    case 'z':
    case CHOOSER_KEY_DOWN:
    case CHOOSER_KEY_NPAGE:
        if (st.last < st.count - 1) {
            st.last += p;
            st.first = st.last - p + 1;
        }
        return KeyEffect::Draw;
    case ',':
    case CHOOSER_KEY_LEFT:
        st.offset = std::max(0, st.offset - 1);
        return KeyEffect::Draw;
    case '.':
    case CHOOSER_KEY_RIGHT:
        if (st.offset < st.maxLength) ++st.offset;
        return KeyEffect::Draw;
    case '<':
    case '[':
        st.offset = std::max(0, st.offset - 10);
        return KeyEffect::Draw;
    case '>':
    case ']':
        st.offset = std::min(st.maxLength, st.offset + 10);
        return KeyEffect::Draw;
    case 1:
    case CHOOSER_KEY_HOME:
        st.offset = 0;
        return KeyEffect::Draw;
    case 5:
    case CHOOSER_KEY_END:
        st.offset = std::max(0, st.maxLength - st.cols / 2);
        return KeyEffect::Draw;
    case 12:
    case CHOOSER_KEY_F5:
    case CHOOSER_KEY_RESIZE:
        return KeyEffect::Redraw;
    case '?':
    case CHOOSER_KEY_F1:
        return KeyEffect::Help;
    case 27:
    case 3:
        st.typed.clear();
        st.result = -1;
        return KeyEffect::End;
    case 13:
    case CHOOSER_KEY_ENTER:
        // NOLINTNEXTLINE(cert-err34-c): typed holds one or two digits, here and below
        st.result = st.typed.empty() ? -1 : st.first + std::atoi(st.typed.c_str());
        return KeyEffect::End;
    case 8:
    case 127:
    case CHOOSER_KEY_BACKSPACE:
        if (!st.typed.empty()) st.typed.pop_back();
        return KeyEffect::Draw;
    default:
        break;
    }
    if (key >= '0' && key <= '9') {
        st.typed += static_cast<char>(key);
        const int shown = st.last - st.first + 1;
        const int d = st.typed[0] - '0';
        // Complete as soon as no longer label can begin with what was typed.
        if (st.typed.size() >= 2 || shown <= 9 || (d >= 2 && shown < 10 * d)) {
            st.result = st.first + std::atoi(st.typed.c_str()); // NOLINT(cert-err34-c)
            return KeyEffect::End;
        }
        return KeyEffect::Draw;
    }
    if (key >= 'a' && key <= 'v' && key - 'a' + 1 <= st.height) {
        // Pending digits outweigh the letter.
        st.result = st.first +
                    (st.typed.empty() ? key - 'a' + 1 : std::atoi(st.typed.c_str())); // NOLINT(cert-err34-c)
        return KeyEffect::End;
    }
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
    static const char* const lines[] = {
        "w or <Up>         page up",
        "x or z or <Down>  page down",
        ", or <Left>       scroll 1 left",
        ". or <Right>      scroll 1 right",
        "< or [            scroll 10 left",
        "> or ]            scroll 10 right",
        "CTRL-a or <HOME>  scroll to beginning",
        "CTRL-e or <END>   scroll to end",
        "CTRL-l or F5      redraw screen",
        "CTRL-c or <Esc>   abort",
        "<Enter>           abort",
    };
    std::vector<WindowText> help;
    int row = 0;
    for (const char* l : lines)
        help.push_back({row++, 0, cut(l, st.cols - 1)});
    help.push_back({12, 0, cut("Press any key.", st.cols - 1)});
    return help;
}

int stackDisplayOffset(const QopStack& stack)
{
    const int64_t size = stack.size();
    if (size == stack.maxsize && stack.lastadded >= 0 && stack.lastadded < stack.maxsize)
        return stack.lastadded + 1;
    return 0;
}

std::vector<std::size_t> stackDisplayOrder(const QopStack& stack)
{
    std::vector<std::size_t> order;
    const std::size_t size = stack.size(), offset = static_cast<std::size_t>(stackDisplayOffset(stack));
    for (std::size_t k = 0; k < size; ++k)
        order.push_back((k + offset) % size);
    return order;
}

int stackChoice(QopStack& stack, int r)
{
    const int64_t size = stack.size();
    if (r <= 0 || r > size) return -1;
    stack.current = static_cast<int32_t>((r + stackDisplayOffset(stack) - 1) % size);
    return stack.current;
}
