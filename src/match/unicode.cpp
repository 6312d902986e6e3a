#include "match/unicode.h"

#include <utf8proc.h>

#include <cstdint>

// Folding one character: canonical decomposition, then (ignoring diacritics) the nonspacing and enclosing
// marks dropped and the letters that do not decompose spelt with their base letters, then (ignoring case)
// simple case folding, one code point for one. The name is then put back into composed form, so that a
// name written composed and the same name written decomposed give the same units.

namespace unicode {
namespace {

using Unit = std::uint32_t;

constexpr Unit NONE = UINT32_MAX;

bool isValidCodePoint(Unit c)
{
    return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}

char asciiFold(unsigned char c, bool ignoreCase)
{
    return static_cast<char>(ignoreCase && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Simple case folding: the lower case of the upper case, which also brings final sigma, the long s, the
// Kelvin sign and the like to their plain lower-case letter. The dotless i keeps its own identity, as in
// the Unicode case folding without the Turkic rules.
Unit caseFold(Unit c)
{
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    if (c == 0x131) return c;
    return static_cast<Unit>(utf8proc_tolower(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

// Letters that carry a stroke, a bar or a ligature instead of a separable mark: their plain spelling
// under ignoring diacritics. Returns the number of code points written to out (0: not such a letter).
int plainLetter(Unit c, Unit out[2])
{
    auto one = [&](char a) {
        out[0] = static_cast<unsigned char>(a);
        return 1;
    };
    auto two = [&](char a, char b) {
        out[0] = static_cast<unsigned char>(a);
        out[1] = static_cast<unsigned char>(b);
        return 2;
    };
    switch (c) {
    case 0x00D8:
        return one('O'); // Ø
    case 0x00F8:
        return one('o'); // ø
    case 0x0110:
        return one('D'); // Đ
    case 0x0111:
        return one('d'); // đ
    case 0x0126:
        return one('H'); // Ħ
    case 0x0127:
        return one('h'); // ħ
    case 0x0131:
        return one('i'); // ı
    case 0x013F:
        return one('L'); // Ŀ
    case 0x0140:
        return one('l'); // ŀ
    case 0x0141:
        return one('L'); // Ł
    case 0x0142:
        return one('l'); // ł
    case 0x0166:
        return one('T'); // Ŧ
    case 0x0167:
        return one('t'); // ŧ
    case 0x017F:
        return one('s'); // ſ
    case 0x0180:
        return one('b'); // ƀ
    case 0x0197:
        return one('I'); // Ɨ
    case 0x01B5:
        return one('Z'); // Ƶ
    case 0x01B6:
        return one('z'); // ƶ
    case 0x01E4:
        return one('G'); // Ǥ
    case 0x01E5:
        return one('g'); // ǥ
    case 0x0243:
        return one('B'); // Ƀ
    case 0x0268:
        return one('i'); // ɨ
    case 0x00C6:
        return two('A', 'E'); // Æ
    case 0x00E6:
        return two('a', 'e'); // æ
    case 0x0152:
        return two('O', 'E'); // Œ
    case 0x0153:
        return two('o', 'e'); // œ
    case 0x0132:
        return two('I', 'J'); // Ĳ
    case 0x0133:
        return two('i', 'j'); // ĳ
    case 0x00DF:
        return two('s', 's'); // ß
    case 0x1E9E:
        return two('S', 'S'); // ẞ
    default:
        return 0;
    }
}

bool isMark(Unit c)
{
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

// Whether c can join the character before it: a combining mark or a Hangul vowel or final. Nothing
// below U+0300 can.
bool joinsPrevious(Unit c)
{
    if (c < 0x300 || c >= INVALID_BASE) return false;
    return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF) || isMark(c);
}

int combiningClass(Unit c)
{
    if (c < 0x300 || c >= INVALID_BASE) return 0;
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class;
}

// The folded code points of one valid code point c, into out (room for 32); their number.
int foldCodePoint(Unit c, Rules rules, Unit* out)
{
    utf8proc_int32_t parts[16];
    int last = 0;
    utf8proc_ssize_t n =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 16, UTF8PROC_DECOMPOSE, &last);
    if (n < 1 || n > 16) {
        parts[0] = static_cast<utf8proc_int32_t>(c);
        n = 1;
    }
    int count = 0;
    for (utf8proc_ssize_t i = 0; i < n; ++i) {
        Unit d = static_cast<Unit>(parts[i]);
        Unit spelt[2] = {d, 0};
        int m = 1;
        if (rules.ignoreDiacritics) {
            if (d >= 0x300) {
                const auto cat = utf8proc_category(parts[i]);
                if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) continue;
            }
            if (int k = plainLetter(d, spelt)) m = k;
        }
        for (int j = 0; j < m; ++j)
            out[count++] = rules.ignoreCase ? caseFold(spelt[j]) : spelt[j];
    }
    return count;
}

// Folding one code point is most of the work for a name, and names repeat their letters: the results
// for the Basic Multilingual Plane are kept, one table per set of rules (zero: not folded yet).
constexpr Unit CACHE_EMPTY = 0xFFFFFFFEu;
constexpr Unit CACHE_SEVERAL = 0xFFFFFFFFu;
Unit cache[4][0x10000];

// Appends the folded code points of c to out; whether one of them may join the one before it.
bool appendFolded(Unit c, Rules rules, std::vector<Unit>& out)
{
    Unit* slot =
        c < 0x10000 ? &cache[(rules.ignoreCase ? 1 : 0) + (rules.ignoreDiacritics ? 2 : 0)][c] : nullptr;
    if (slot && *slot != 0 && *slot != CACHE_SEVERAL) {
        if (*slot == CACHE_EMPTY) return false;
        out.push_back(*slot - 1);
        return joinsPrevious(*slot - 1);
    }
    Unit parts[32];
    const int n = foldCodePoint(c, rules, parts);
    if (slot) *slot = n == 0 ? CACHE_EMPTY : n == 1 ? parts[0] + 1 : CACHE_SEVERAL;
    bool joins = false;
    for (int i = 0; i < n; ++i) {
        out.push_back(parts[i]);
        joins = joins || joinsPrevious(parts[i]);
    }
    return joins;
}

// Canonical order of the marks that follow a base, then composition, within each run of valid code
// points (a byte of no valid sequence stands between runs, and the library is never shown one).
// Returns the new number of units.
std::size_t compose(Unit* units, std::size_t size)
{
    std::size_t write = 0;
    std::size_t i = 0;
    while (i < size) {
        if (units[i] >= INVALID_BASE) {
            units[write++] = units[i++];
            continue;
        }
        std::size_t end = i;
        while (end < size && units[end] < INVALID_BASE)
            ++end;
        // Marks of a higher class move behind those of a lower one (a stable sort of each run of marks).
        for (std::size_t k = i + 1; k < end; ++k) {
            const int ck = combiningClass(units[k]);
            if (ck == 0) continue;
            for (std::size_t j = k; j > i; --j) {
                const int cj = combiningClass(units[j - 1]);
                if (cj <= ck) break;
                std::swap(units[j], units[j - 1]);
            }
        }
        auto* run = reinterpret_cast<utf8proc_int32_t*>(units + i);
        const utf8proc_ssize_t n =
            utf8proc_normalize_utf32(run, static_cast<utf8proc_ssize_t>(end - i), UTF8PROC_COMPOSE);
        for (utf8proc_ssize_t k = 0; k < n; ++k)
            units[write++] = units[i + static_cast<std::size_t>(k)];
        i = end;
    }
    for (std::size_t k = 1; k < write; ++k)
        if (joinsPrevious(units[k])) units[k] |= CONTINUES;
    return write;
}

void compose(std::vector<Unit>& units)
{
    units.resize(compose(units.data(), units.size()));
}

} // namespace

int decode(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b = *p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    auto tail = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!tail(1)) return 0;
        cp = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0; // surrogate
        cp = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b == 0xF4 && p[1] >= 0x90) return 0; // beyond U+10FFFF
        cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

void fold(std::string_view s, Rules rules, std::vector<std::uint32_t>& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    bool joins = false;
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<unsigned char>(asciiFold(*p++, rules.ignoreCase)));
            continue;
        }
        char32_t cp;
        const int len = decode(p, end, cp);
        if (len == 0) {
            out.push_back(INVALID_BASE + *p++);
            continue;
        }
        p += len;
        joins = appendFolded(cp, rules, out) || joins;
    }
    if (joins) compose(out);
}

std::uint32_t foldedKey(std::uint32_t character, Rules rules)
{
    if (!isValidCodePoint(character)) return character;
    Unit parts[32];
    std::size_t n = static_cast<std::size_t>(foldCodePoint(character, rules, parts));
    if (n == 0) return NONE;
    if (n > 1) compose(parts, n);
    return parts[0] & VALUE;
}

std::uint32_t firstUnit(const unsigned char* p, const unsigned char* end, Rules rules)
{
    if (p >= end) return NONE;
    Unit first;
    const unsigned char* next;
    if (*p < 0x80) {
        first = static_cast<unsigned char>(asciiFold(*p, rules.ignoreCase));
        next = p + 1;
    } else {
        char32_t cp;
        const int len = decode(p, end, cp);
        if (len == 0) {
            first = INVALID_BASE + *p;
            next = p + 1;
        } else {
            const Unit c = cp;
            Unit* slot = c < 0x10000
                             ? &cache[(rules.ignoreCase ? 1 : 0) + (rules.ignoreDiacritics ? 2 : 0)][c]
                             : nullptr;
            if (slot && *slot != 0 && *slot != CACHE_EMPTY && *slot != CACHE_SEVERAL) {
                first = *slot - 1;
            } else {
                first = foldedKey(c, rules);
                if (first == NONE) return NONE;
            }
            next = p + len;
        }
    }
    // What follows may still compose with the first character.
    if (next < end && *next >= 0x80) {
        char32_t cp;
        if (decode(next, end, cp) != 0 && joinsPrevious(cp)) return NONE;
    }
    // A first character that is itself a mark or a lone Hangul vowel stays unresolved as well.
    if (joinsPrevious(first)) return NONE;
    return first;
}

const char* libraryVersion()
{
    return utf8proc_version();
}

const char* standardVersion()
{
    return utf8proc_unicode_version();
}

} // namespace unicode
