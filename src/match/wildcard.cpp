#include "match/wildcard.h"

#include "match/codepage.h"

#include <array>

namespace {

using Byte = unsigned char;
using Table = std::array<Byte, 256>;

constexpr Table makeLowerTable()
{
    Table t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<Byte>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    return t;
}

constexpr Table LOWER_TABLE = makeLowerTable();

// Whether the set between first and close (exclusive, close > first) holds a byte whose table entry is
// tc. A character followed by '-' is only ever a range start, so it is never tested by itself; a range
// is enumerated over raw byte values and each value compared through the table.
bool setHolds(const Byte* first, const Byte* close, Byte tc, const Byte* t)
{
    bool literal = *first == '-';
    const Byte* rangeStart = nullptr;
    for (const Byte* x = first; x != close; ++x) {
        if (!literal && *x == '\\') {
            literal = true;
            continue;
        }
        if (!literal && *x == '-') {
            rangeStart = x - 1;
            continue;
        }
        literal = false;
        if (x + 1 != close && x[1] == '-') {
            rangeStart = nullptr;
            continue;
        }
        if (rangeStart) {
            for (unsigned v = *rangeStart; v <= *x; ++v)
                if (t[v] == tc) return true;
        } else if (t[*x] == tc) {
            return true;
        }
        rangeStart = nullptr;
    }
    return false;
}

int matchFrom(const Byte* p, const Byte* pe, const Byte* s, const Byte* se, const Byte* t)
{
    for (;;) {
        if (p == pe) return s == se ? 1 : 0;
        Byte pc = *p++;
        switch (pc) {
        case '?':
            if (s == se) return 0;
            ++s;
            continue;
        case '*': {
            if (p == pe) return 1;
            if (s == se) return 2;
            // A try that starts on a byte unequal to a plain literal fails at once; skip it.
            const bool literalNext = *p != '*' && *p != '?' && *p != '[' && *p != '\\';
            const Byte want = t[*p];
            do {
                if (literalNext && t[*s] != want) continue;
                int r = matchFrom(p, pe, s, se, t);
                if (r != 0) return r;
            } while (++s != se);
            return 2;
        }
        case '\\':
            if (p == pe) return 0;
            pc = *p++;
            break;
        case '[': {
            if (s == se) return 0;
            bool negated = false;
            if (p != pe && (*p == '^' || *p == '!')) {
                negated = true;
                ++p;
            }
            const Byte* close = p;
            for (;;) {
                if (close == pe) return 0;
                if (*close == '\\') {
                    if (++close == pe) return 0;
                } else if (*close == ']') {
                    break;
                }
                ++close;
            }
            const bool hit = close != p && setHolds(p, close, t[*s], t);
            if (hit == negated) return 0;
            ++s;
            p = close + 1;
            continue;
        }
        default:
            break;
        }
        if (s == se || t[pc] != t[*s]) return 0;
        ++s;
    }
}

int run(std::string_view pattern, std::string_view string, const Byte* t)
{
    const auto* p = reinterpret_cast<const Byte*>(pattern.data());
    const auto* s = reinterpret_cast<const Byte*>(string.data());
    return matchFrom(p, p + pattern.size(), s, s + string.size(), t);
}

} // namespace

void makeCompareTable(unsigned char out[256], bool ignoreCase, const unsigned char* folding)
{
    for (unsigned b = 0; b < 256; ++b)
        out[b] = ignoreCase ? LOWER_TABLE[folding[b]] : folding[b];
}

int wildcardMatchTable(std::string_view pattern, std::string_view string, const unsigned char* compare)
{
    return run(pattern, string, compare);
}

int wildcardMatch(std::string_view pattern, std::string_view string, bool ignoreCase)
{
    return run(pattern, string, ignoreCase ? LOWER_TABLE.data() : identityTable());
}

bool matchesPattern(std::string_view string, std::string_view pattern, bool ignoreCase)
{
    return wildcardMatch(pattern, string, ignoreCase) == 1;
}

bool hasWildcard(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            if (++i == pattern.size()) return false;
        } else if (c == '*' || c == '?' || c == '[') {
            return true;
        }
    }
    return false;
}

int wildcardMatchFolded(std::string_view pattern, std::string_view string, bool ignoreCase,
                        const unsigned char* table)
{
    if (table == identityTable()) return wildcardMatch(pattern, string, ignoreCase);
    if (!ignoreCase) return run(pattern, string, table);
    Byte compare[256];
    makeCompareTable(compare, true, table);
    return run(pattern, string, compare);
}

bool matchesPatternFolded(std::string_view string, std::string_view pattern, bool ignoreCase,
                          bool ignoreDiacritics)
{
    const unsigned char* table = ignoreDiacritics ? foldingTable(query_con_codepage()) : identityTable();
    return wildcardMatchFolded(pattern, string, ignoreCase, table) == 1;
}
