/*
 * Matches names against patterns of `*`, `?`, `[sets]` and backslash escapes with two engines that
 * share one walk. matchFrom steps through raw bytes and compares them through a 256-entry table;
 * WildcardPattern compiles the pattern into tokens once and walks them over the folded units of a
 * name. The free functions take the byte engine when pattern and name are both ASCII or the code
 * page is not UTF-8, and otherwise go through a small per-thread store of compiled patterns.
 * Malformed patterns simply fail to match; checkPattern is the separate pass that says what is
 * wrong and where, so its parsing has to stay in step with both engines.
 */
#include "match/wildcard.h"

#include "match/codepage.h"
#include "sys/locale.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

using Byte = unsigned char;
using Table = std::array<Byte, 256>;

// Lowers A to Z only; bytes from 0x80 up map to themselves, so case is ignored for ASCII letters
// alone unless a folding table is applied first.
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
    // A leading '-' has no character before it to start a range, so it counts as an ordinary
    // member. The caller guarantees a non-empty set, which makes this read valid.
    bool literal = *first == '-';
    const Byte* rangeStart = nullptr;
    for (const Byte* x = first; x != close; ++x) {
        if (!literal && *x == '\\') {
            literal = true;
            continue;
        }
        if (!literal && *x == '-') {
            // An escaped start works too: in `[\a-z]` the byte just before the '-' is the 'a', not
            // the backslash.
            rangeStart = x - 1;
            continue;
        }
        literal = false;
        if (x + 1 != close && x[1] == '-') {
            // A range end that is followed by another '-' becomes the start of the next range
            // instead: `[a-c-e]` tests c to e only.
            rangeStart = nullptr;
            continue;
        }
        if (rangeStart) {
            // v is wider than a byte so that a range ending at 0xFF terminates. A reversed range
            // runs zero times and holds nothing. Under the lower-case table `[A-C]` holds 'b',
            // because 'B' maps to the same entry.
            for (unsigned v = *rangeStart; v <= *x; ++v)
                if (t[v] == tc) return true;
        } else if (t[*x] == tc) {
            return true;
        }
        rangeStart = nullptr;
    }
    return false;
}

// Recurses only at a star; everything else advances p and s in the loop. Both sides of each
// comparison go through t, so t alone decides which bytes count as equal. StarMetEnd is a failure
// that also tells the enclosing stars to give up.
WildcardResult matchFrom(const Byte* p, const Byte* pe, const Byte* s, const Byte* se, const Byte* t)
{
    for (;;) {
        if (p == pe) return s == se ? WildcardResult::Match : WildcardResult::NoMatch;
        Byte pc = *p++;
        switch (pc) {
        case '?':
            if (s == se) return WildcardResult::NoMatch;
            ++s;
            continue;
        case '*': {
            if (p == pe) return WildcardResult::Match;
            if (s == se) return WildcardResult::StarMetEnd;
            // A try that starts on a byte unequal to a plain literal fails at once; skip it.
            const bool literalNext = *p != '*' && *p != '?' && *p != '[' && *p != '\\';
            const Byte want = t[*p];
            do {
                // In a do-while, continue jumps to the condition, so s still advances.
                if (literalNext && t[*s] != want) continue;
                const WildcardResult r = matchFrom(p, pe, s, se, t);
                // StarMetEnd is passed up as well as Match: if a later star ran out of string,
                // starting this one further right leaves it even less. For `*a*b` against "aaaa"
                // the first try finds no b, and the other three starts are skipped, which keeps
                // several stars from multiplying the work.
                if (r != WildcardResult::NoMatch) return r;
            } while (++s != se);
            return WildcardResult::StarMetEnd;
        }
        case '\\':
            if (p == pe) return WildcardResult::NoMatch;
            // The escaped byte drops to the literal comparison below, whatever it is.
            pc = *p++;
            break;
        case '[': {
            if (s == se) return WildcardResult::NoMatch;
            bool negated = false;
            if (p != pe && (*p == '^' || *p == '!')) {
                negated = true;
                ++p;
            }
            // The first unescaped ']' closes the set, even directly after the '[' or the negation
            // sign.
            const Byte* close = p;
            for (;;) {
                if (close == pe) return WildcardResult::NoMatch;
                if (*close == '\\') {
                    if (++close == pe) return WildcardResult::NoMatch;
                } else if (*close == ']') {
                    break;
                }
                ++close;
            }
            // setHolds must not be given an empty set, hence the test. With no members hit stays
            // false, so `[]` matches nothing and `[!]` matches any one byte.
            const bool hit = close != p && setHolds(p, close, t[*s], t);
            if (hit == negated) return WildcardResult::NoMatch;
            ++s;
            p = close + 1;
            continue;
        }
        default:
            break;
        }
        if (s == se || t[pc] != t[*s]) return WildcardResult::NoMatch;
        ++s;
    }
}

WildcardResult run(std::string_view pattern, std::string_view string, const Byte* t)
{
    const auto* p = reinterpret_cast<const Byte*>(pattern.data());
    const auto* s = reinterpret_cast<const Byte*>(string.data());
    return matchFrom(p, p + pattern.size(), s, s + string.size(), t);
}

// ORs all the bytes together and looks at the high bits once at the end. The mask is the same in
// each byte, so byte order does not matter, and the leftover bytes can be gathered in the lowest
// one.
bool isAscii(std::string_view s)
{
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        // Copied rather than read through a cast pointer, since p may be unaligned.
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; n > 0; ++p, --n)
        any |= static_cast<Byte>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

// The character at p (p < end): its value (a code point, or INVALID_BASE + byte) and where the next
// one begins.
const Byte* character(const Byte* p, const Byte* end, std::uint32_t& value)
{
    if (*p < 0x80) {
        value = *p;
        return p + 1;
    }
    char32_t cp;
    const int len = unicode::decode(p, end, cp);
    // A byte that begins no valid sequence is taken alone, so a walk advances by at least one byte
    // on any input; 0xFF becomes 0x1100FF.
    if (len == 0) {
        value = unicode::INVALID_BASE + *p;
        return p + 1;
    }
    value = cp;
    return p + len;
}

// A range of characters is listed value by value up to this width; a wider one is tested as it stands.
constexpr std::uint32_t LISTED_RANGE = 4096;

// Has to equal the value unicode::foldedKey returns for a character that folds to nothing and
// unicode::firstUnit returns when it cannot tell.
constexpr std::uint32_t NO_KEY = UINT32_MAX;

} // namespace

// Folding comes first and lower case second, so a byte that folds to an upper-case ASCII letter
// still ends up in lower case.
void makeCompareTable(unsigned char out[256], bool ignoreCase, const unsigned char* folding)
{
    for (unsigned b = 0; b < 256; ++b)
        out[b] = ignoreCase ? LOWER_TABLE[folding[b]] : folding[b];
}

namespace {

// The ban, exclude and filter lists hold a few patterns that are matched against every candidate: the
// patterns compiled for them last are kept, so that a name beyond ASCII does not compile its pattern
// anew at every test. Each thread keeps its own: the scan's walkers test the exclude list at once, and a
// compiled pattern folds names into a buffer of its own.
const WildcardPattern& compiled(std::string_view pattern, bool ignoreCase, bool ignoreDiacritics)
{
    // An entry whose optional is empty is unused, so the lookup tests that before it looks at the
    // key fields.
    struct Entry
    {
        std::string pattern;
        bool ignoreCase, ignoreDiacritics;
        std::optional<WildcardPattern> compiled;
    };
    thread_local std::array<Entry, 16> recent;
    // Slots are refilled in turn: the seventeenth distinct pattern replaces the first. A returned
    // reference therefore holds only until later misses on the same thread come round to its slot.
    thread_local std::size_t next = 0;
    for (Entry& e : recent)
        if (e.compiled && e.pattern == pattern && e.ignoreCase == ignoreCase &&
            e.ignoreDiacritics == ignoreDiacritics)
            return *e.compiled;
    Entry& e = recent[next];
    next = (next + 1) % recent.size();
    e.pattern.assign(pattern);
    e.ignoreCase = ignoreCase;
    e.ignoreDiacritics = ignoreDiacritics;
    // The code page is fixed here and is not part of the key: both callers come this way only
    // after finding that it is UTF-8.
    e.compiled.emplace(pattern, ignoreCase, ignoreDiacritics, CODEPAGE_UTF8);
    return *e.compiled;
}

} // namespace

WildcardResult wildcardMatch(std::string_view pattern, std::string_view string, bool ignoreCase)
{
    const Byte* table = ignoreCase ? LOWER_TABLE.data() : identityTable();
    // For ASCII on both sides the byte walk and the character walk agree, so the cheap one is
    // used. The code page is asked for only when something lies beyond ASCII.
    if ((isAscii(pattern) && isAscii(string)) || consoleCodePage() != CODEPAGE_UTF8)
        return run(pattern, string, table);
    return compiled(pattern, ignoreCase, false).match(string);
}

// Takes the string before the pattern, the reverse of wildcardMatch. StarMetEnd counts as no
// match.
bool matchesPattern(std::string_view string, std::string_view pattern, bool ignoreCase)
{
    return wildcardMatch(pattern, string, ignoreCase) == WildcardResult::Match;
}

// Escaped characters are stepped over, so `a\*b` has no wildcard, and a trailing backslash does
// not count as one either.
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

WildcardResult wildcardMatchFolded(std::string_view pattern, std::string_view string, bool ignoreCase,
                                   const unsigned char* table)
{
    // Compares the address, not the contents: only the identity table itself leads to the path
    // that can work by characters. Any other table means a byte match, whatever the code page.
    if (table == identityTable()) return wildcardMatch(pattern, string, ignoreCase);
    if (!ignoreCase) return run(pattern, string, table);
    Byte compare[256];
    makeCompareTable(compare, true, table);
    return run(pattern, string, compare);
}

bool matchesPatternFolded(std::string_view string, std::string_view pattern, bool ignoreCase,
                          bool ignoreDiacritics)
{
    const unsigned codepage = consoleCodePage();
    if (codepage == CODEPAGE_UTF8 && !(isAscii(pattern) && isAscii(string)))
        return compiled(pattern, ignoreCase, ignoreDiacritics).match(string) == WildcardResult::Match;
    const unsigned char* table = ignoreDiacritics ? foldingTable(codepage) : identityTable();
    return wildcardMatchFolded(pattern, string, ignoreCase, table) == WildcardResult::Match;
}

// The code page is read once, here; the object keeps its way of matching if the console's code
// page changes later.
WildcardPattern::WildcardPattern(std::string_view pattern, bool ignoreCase, bool ignoreDiacritics)
    : WildcardPattern(pattern, ignoreCase, ignoreDiacritics, consoleCodePage())
{
}

WildcardPattern::WildcardPattern(std::string_view pattern, bool ignoreCase, bool ignoreDiacritics,
                                 unsigned codepage)
    : pattern_(pattern), unicode_(codepage == CODEPAGE_UTF8), rules_{ignoreCase, ignoreDiacritics}
{
    // By characters the table only ever sees ASCII, which diacritic folding leaves alone.
    const Byte* folding = ignoreDiacritics && !unicode_ ? foldingTable(codepage) : identityTable();
    // Filled in for UTF-8 too, because match uses it there for ASCII names.
    makeCompareTable(compare_, ignoreCase, folding);
    if (unicode_) {
        patternAscii_ = isAscii(pattern_);
        compile();
    }
}

// Folds the whole run at once so that neighbouring characters can compose: "e" followed by U+0301
// gives one token, U+00E9. A run of nothing but marks can give no token when diacritics are
// ignored. units_ serves as scratch space.
void WildcardPattern::addLiterals(std::string& run)
{
    if (run.empty()) return;
    unicode::fold(run, rules_, units_);
    // CONTINUES is stripped because matchUnits masks the name's units before comparing them with a
    // literal.
    for (std::uint32_t u : units_)
        tokens_.push_back({Token::LITERAL, u & unicode::VALUE});
    run.clear();
}

// The same walk as setHolds, over characters instead of bytes; every member and every value of a
// listed range is kept as the unit it folds to.
void WildcardPattern::addSet(const Byte* first, const Byte* close, bool negated)
{
    Set set;
    set.negated = negated;
    auto add = [&](std::uint32_t v) {
        const std::uint32_t key = unicode::foldedKey(v, rules_);
        if (key != NO_KEY) set.keys.push_back(key);
    };
    // Unlike setHolds, this may be called with an empty set, so first has to be checked before it
    // is read.
    bool literal = first != close && *first == '-';
    bool ranged = false;
    std::uint32_t rangeStart = 0, previous = 0;
    for (const Byte* x = first; x != close;) {
        std::uint32_t ch;
        const Byte* next = character(x, close, ch);
        if (!literal && ch == '\\') {
            literal = true;
        } else if (!literal && ch == '-') {
            // previous is the character before the '-', with any escape already stepped over.
            rangeStart = previous;
            ranged = true;
        } else {
            literal = false;
            if (next != close && *next == '-') {
                ranged = false;
            } else {
                if (!ranged) {
                    add(ch);
                } else if (ch >= rangeStart && ch - rangeStart < LISTED_RANGE) {
                    // Up to 4096 values are folded one by one, so case and diacritics are honoured
                    // inside the range. The order test comes before the subtraction, which would
                    // wrap for a reversed range; such a range adds nothing.
                    for (std::uint32_t v = rangeStart; v <= ch; ++v)
                        add(v);
                } else if (ch >= rangeStart) {
                    // The bounds are kept unfolded, and holds compares the name's folded unit with
                    // them. U+4E00 to U+9FFF, 20991 apart, is stored this way.
                    set.spans.emplace_back(rangeStart, ch);
                }
                ranged = false;
            }
        }
        previous = ch;
        x = next;
    }
    // holds searches keys by bisection and needs them sorted. Folding creates duplicates:
    // `[A-Ca-c]` ignoring case lists a, b and c twice.
    std::sort(set.keys.begin(), set.keys.end());
    set.keys.erase(std::unique(set.keys.begin(), set.keys.end()), set.keys.end());
    // The token carries the index the set is about to get, so it must be pushed before the set is.
    tokens_.push_back({Token::SET, static_cast<std::uint32_t>(sets_.size())});
    sets_.push_back(std::move(set));
}

void WildcardPattern::compile()
{
    const auto* p = reinterpret_cast<const Byte*>(pattern_.data());
    const auto* pe = p + pattern_.size();
    std::string run;
    while (p < pe) {
        switch (*p) {
        case '?':
            addLiterals(run);
            tokens_.push_back({Token::ANY, 0});
            ++p;
            continue;
        case '*':
            addLiterals(run);
            tokens_.push_back({Token::STAR, 0});
            ++p;
            continue;
        case '\\':
            // Matching fails on reaching a trailing backslash, not before, as in the byte engine.
            // Otherwise p now stands on the escaped character, which joins the literal run below.
            if (++p == pe) {
                addLiterals(run);
                tokens_.push_back({Token::FAIL, 0});
                return;
            }
            break;
        case '[': {
            // Literals collected so far must become tokens before the set does, to keep the
            // pattern's order.
            addLiterals(run);
            const Byte* first = p + 1;
            bool negated = false;
            if (first != pe && (*first == '^' || *first == '!')) {
                negated = true;
                ++first;
            }
            const Byte* close = first;
            for (;;) {
                if (close == pe) break;
                if (*close == '\\') {
                    if (++close == pe) break;
                } else if (*close == ']') {
                    break;
                }
                ++close;
            }
            if (close == pe) {
                // An unclosed set matches nothing, wherever matching reaches it.
                tokens_.push_back({Token::FAIL, 0});
                return;
            }
            addSet(first, close, negated);
            p = close + 1;
            continue;
        }
        default:
            break;
        }
        std::uint32_t ch;
        const Byte* next = character(p, pe, ch);
        // Added as raw bytes, a character at a time; folding waits until the run ends, and an
        // invalid byte goes in unchanged.
        run.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(next - p));
        p = next;
    }
    addLiterals(run);
}

// A cheap filter: false means the string cannot match, true only that it might. It looks at the
// first literal alone and gives up with true when the pattern starts with anything else.
bool WildcardPattern::firstMayMatch(std::string_view string) const
{
    if (!unicode_) {
        if (pattern_.empty() || pattern_[0] == '*' || pattern_[0] == '?' || pattern_[0] == '[' ||
            pattern_[0] == '\\')
            return true;
        return !string.empty() &&
               compare_[static_cast<Byte>(string[0])] == compare_[static_cast<Byte>(pattern_[0])];
    }
    if (tokens_.empty() || tokens_[0].kind != Token::LITERAL) return true;
    const auto* s = reinterpret_cast<const Byte*>(string.data());
    const std::uint32_t first = unicode::firstUnit(s, s + string.size(), rules_);
    // An undecided first unit has to pass, but an empty string cannot supply the literal and is
    // refused.
    return first == NO_KEY ? !string.empty() : first == tokens_[0].value;
}

// Goes through tokens and units even when both sides are ASCII, without the shortcuts of match.
WildcardResult WildcardPattern::matchByCharacters(std::string_view string) const
{
    if (!unicode_) return run(pattern_, string, compare_);
    unicode::fold(string, rules_, units_);
    const Token* p = tokens_.data();
    return matchUnits(p, p + tokens_.size(), units_.data(), units_.data() + units_.size());
}

// Expects a folded unit with CONTINUES removed. Negation is left to the caller.
bool WildcardPattern::Set::holds(std::uint32_t key) const
{
    if (std::binary_search(keys.begin(), keys.end(), key)) return true;
    for (const auto& [lo, hi] : spans)
        if (key >= lo && key <= hi) return true;
    return false;
}

namespace {

bool continues(std::uint32_t unit)
{
    return (unit & unicode::CONTINUES) != 0;
}

// s past the units that continue the character before it.
const std::uint32_t* skipContinuing(const std::uint32_t* s, const std::uint32_t* se)
{
    while (s != se && continues(*s))
        ++s;
    return s;
}

} // namespace

// The byte matcher's walk over tokens and units. Only a literal may end inside a character (where a
// combining mark follows it); a wildcard, a set and the end of the pattern need a character boundary.
WildcardResult WildcardPattern::matchUnits(const Token* p, const Token* pe, const std::uint32_t* s,
                                           const std::uint32_t* se) const
{
    for (;;) {
        // "x" followed by U+0302 stays two units, so the pattern `x` stops before the mark and
        // does not match it, while `?` takes both.
        if (p == pe) return s == se ? WildcardResult::Match : WildcardResult::NoMatch;
        const Token t = *p++;
        switch (t.kind) {
        case Token::LITERAL:
            if (s == se || (*s & unicode::VALUE) != t.value) return WildcardResult::NoMatch;
            ++s;
            continue;
        case Token::ANY:
            if (s == se || continues(*s)) return WildcardResult::NoMatch;
            s = skipContinuing(s + 1, se);
            continue;
        case Token::STAR: {
            // Even a trailing star refuses to start on a mark, so `x*` does not match "x" plus
            // U+0302 either.
            if (s != se && continues(*s)) return WildcardResult::NoMatch;
            if (p == pe) return WildcardResult::Match;
            if (s == se) return WildcardResult::StarMetEnd;
            const bool literalNext = p->kind == Token::LITERAL;
            do {
                // Starts inside a character are skipped, as are those that the literal after the
                // star rules out at once.
                if (continues(*s) || (literalNext && (*s & unicode::VALUE) != p->value)) continue;
                const WildcardResult r = matchUnits(p, pe, s, se);
                if (r != WildcardResult::NoMatch) return r;
            } while (++s != se);
            return WildcardResult::StarMetEnd;
        }
        case Token::SET: {
            if (s == se || continues(*s)) return WildcardResult::NoMatch;
            const Set& set = sets_[t.value];
            // Only the first unit of the character is tested; marks left apart are then skipped,
            // so `[x]` accepts "x" plus U+0302.
            if (set.holds(*s & unicode::VALUE) == set.negated) return WildcardResult::NoMatch;
            s = skipContinuing(s + 1, se);
            continue;
        }
        case Token::FAIL:
            return WildcardResult::NoMatch;
        }
    }
}

// Although const, it overwrites units_ except on the plain byte routes, so one object must not be
// used by two threads at the same time.
WildcardResult WildcardPattern::match(std::string_view string) const
{
    if (!unicode_) return run(pattern_, string, compare_);
    const bool stringAscii = isAscii(string);
    if (stringAscii && patternAscii_) return run(pattern_, string, compare_);
    const auto* s = reinterpret_cast<const Byte*>(string.data());
    const auto* se = s + string.size();
    // The pattern has characters beyond ASCII here, yet can still match: ignoring diacritics, `é`
    // has become the literal 'e'.
    if (stringAscii) {
        // An ASCII string's first unit is its first byte through the table.
        if (!tokens_.empty() && tokens_[0].kind == Token::LITERAL &&
            (s == se || compare_[*s] != tokens_[0].value))
            return WildcardResult::NoMatch;
        // ASCII characters neither compose nor continue one another, so one table lookup per byte
        // gives the same units as a full fold.
        units_.resize(string.size());
        for (std::size_t i = 0; i < string.size(); ++i)
            units_[i] = compare_[s[i]];
    } else {
        // Most names are told apart by their first character: settle that before folding the rest.
        if (!tokens_.empty() && tokens_[0].kind == Token::LITERAL) {
            const std::uint32_t first = unicode::firstUnit(s, se, rules_);
            if (first != NO_KEY && first != tokens_[0].value) return WildcardResult::NoMatch;
        }
        unicode::fold(string, rules_, units_);
    }
    const Token* p = tokens_.data();
    return matchUnits(p, p + tokens_.size(), units_.data(), units_.data() + units_.size());
}

// Returns the literal text a match must begin with, at most max bytes. By bytes it is the
// pattern's own spelling, by characters the folded one: `Ab*` ignoring case gives "Ab" or "ab". By
// characters `café*` gives "caf" and sets beyond, as the next literal is not ASCII; the byte
// branch leaves beyond false.
std::string WildcardPattern::leadingBytes(std::size_t max, bool* beyond) const
{
    std::string out;
    if (beyond) *beyond = false;
    if (!unicode_) {
        for (std::size_t i = 0; i < pattern_.size() && out.size() < max; ++i) {
            char c = pattern_[i];
            if (c == '*' || c == '?' || c == '[') break;
            // Steps onto the escaped byte, which is then added without its backslash; a trailing
            // backslash ends the text.
            if (c == '\\' && ++i == pattern_.size()) break;
            out += pattern_[i];
        }
        return out;
    }
    for (const Token& t : tokens_) {
        // The length is tested first, so a non-ASCII literal just past max does not set beyond.
        if (out.size() == max || t.kind != Token::LITERAL) break;
        if (t.value >= 0x80) {
            if (beyond) *beyond = true;
            break;
        }
        out += static_cast<char>(t.value);
    }
    return out;
}

// Returns the first error only, or nullopt. An error carries a byte offset and a byte length, both
// counted from zero, and a position counted in characters from one.
std::optional<PatternError> checkPattern(std::string_view pattern, unsigned codepage)
{
    const bool utf8 = codepage == CODEPAGE_UTF8;
    const auto* begin = reinterpret_cast<const Byte*>(pattern.data());
    const Byte* const pe = begin + pattern.size();
    std::size_t position = 1;
    // The character at p: its value and where the next begins.
    auto next = [&](const Byte* p, std::uint32_t& value) {
        if (utf8) return character(p, pe, value);
        value = *p;
        return p + 1;
    };
    auto error = [&](PatternError::Kind kind, const Byte* at, const Byte* end, std::size_t where) {
        return PatternError{kind, static_cast<std::size_t>(at - begin), static_cast<std::size_t>(end - at),
                            where};
    };
    for (const Byte* p = begin; p < pe;) {
        std::uint32_t ch;
        if (*p == '\\') {
            if (p + 1 == pe) return error(PatternError::TRAILING_BACKSLASH, p, pe, position);
            p = next(p + 1, ch);
            position += 2;
            continue;
        }
        if (*p != '[') {
            p = next(p, ch);
            ++position;
            continue;
        }
        // A set: found as the matchers find it, then its ranges walked as they walk them.
        const Byte* open = p;
        const std::size_t openPosition = position;
        const Byte* first = p + 1;
        if (first != pe && (*first == '^' || *first == '!')) ++first;
        const Byte* close = first;
        while (close != pe && *close != ']') {
            if (*close == '\\' && ++close == pe) break;
            ++close;
        }
        if (close == pe) return error(PatternError::UNCLOSED_SET, open, open + 1, openPosition);
        // Only `[]` is reported; `[!]` and `[^]` pass, since the matchers take them as any one
        // character.
        if (close == first && first == open + 1)
            return error(PatternError::EMPTY_SET, open, close + 1, openPosition);
        // Skips the '[' and the negation sign if there is one; both are single bytes, so bytes and
        // characters agree.
        position += static_cast<std::size_t>(first - open);
        bool literal = first != close && *first == '-';
        bool ranged = false;
        std::uint32_t start = 0, previous = 0;
        const Byte* startAt = first;
        const Byte* previousAt = first;
        std::size_t startPosition = position, previousPosition = position;
        for (const Byte* x = first; x != close;) {
            const Byte* after = next(x, ch);
            if (!literal && ch == '\\') {
                literal = true;
            } else if (!literal && ch == '-') {
                start = previous;
                // The start's place is kept so that the error can span the whole range: `[z-a]`
                // gives offset 1, length 3, position 2.
                startAt = previousAt;
                startPosition = previousPosition;
                ranged = true;
            } else {
                literal = false;
                // Values are compared unfolded, as the matchers compare them. A character followed
                // by '-' starts a new range and ends none, so it is not checked as an end.
                if (ranged && !(after != close && *after == '-') && ch < start)
                    return error(PatternError::REVERSED_RANGE, startAt, after, startPosition);
                if (!(after != close && *after == '-')) ranged = false;
            }
            previous = ch;
            previousAt = x;
            previousPosition = position;
            ++position;
            x = after;
        }
        p = close + 1;
        ++position;
    }
    return std::nullopt;
}

std::optional<PatternError> checkPattern(std::string_view pattern)
{
    return checkPattern(pattern, consoleCodePage());
}
