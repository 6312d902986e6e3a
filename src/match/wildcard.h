// Wildcard matching (*, ?, [SET], \) with case folding and, on request, diacritic folding: through the
// code page's byte tables, or in a UTF-8 locale (code page 65001) by characters with Unicode folding.
// Patterns and strings end where their views end. The matchers recurse only at stars.
#pragma once

#include "match/unicode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What matching a string against a pattern found. StarMetEnd is no match either: a star followed by more
// pattern met the end of the string, so trying the star on a later position cannot match and the walk stops.
enum class WildcardResult { NoMatch, Match, StarMetEnd };

// Under the code page's rules (see WildcardPattern), case ignored or regarded, diacritics regarded.
WildcardResult wildcardMatch(std::string_view pattern, std::string_view string, bool ignoreCase);
// wildcardMatch(pattern, string) == WildcardResult::Match. Note the order: string first.
bool matchesPattern(std::string_view string, std::string_view pattern, bool ignoreCase);
// A '*', '?' or '[' that no backslash escapes.
bool hasWildcard(std::string_view pattern);
// As wildcardMatch, every byte compared through table (256 entries).
WildcardResult wildcardMatchFolded(std::string_view pattern, std::string_view string, bool ignoreCase,
                                   const unsigned char* table);
// The match of WildcardPattern(pattern, ignoreCase, ignoreDiacritics) == WildcardResult::Match.
bool matchesPatternFolded(std::string_view string, std::string_view pattern, bool ignoreCase,
                          bool ignoreDiacritics);

// A mistake in a pattern that makes the part where it stands match nothing: reported to the user, who
// meant something else, rather than left to find nothing.
struct PatternError
{
    enum Kind {
        UNCLOSED_SET,       // a '[' without its ']'
        EMPTY_SET,          // "[]": no character is in it
        REVERSED_RANGE,     // "[z-a]": no character lies between
        TRAILING_BACKSLASH, // a '\' at the end escapes nothing
    } kind;
    std::size_t offset;   // where the mistake begins, in bytes
    std::size_t length;   // how many bytes it takes: the '[', the set, the range, the '\'
    std::size_t position; // where it begins for the user: characters from 1 (bytes, but in UTF-8)
};

// The first mistake in pattern under the code page's rules (ranges by code point in UTF-8, by byte
// otherwise); none for a well-formed pattern. The matchers themselves take any pattern.
std::optional<PatternError> checkPattern(std::string_view pattern, unsigned codepage);
// Under the console code page.
std::optional<PatternError> checkPattern(std::string_view pattern);

// The table that every comparison goes through: entry b is folding[b], with 'A'-'Z' further mapped to
// 'a'-'z' when ignoring case. Callers that match many strings make it once.
void makeCompareTable(unsigned char out[256], bool ignoreCase, const unsigned char* folding);

// The code page whose names are UTF-8.
inline constexpr unsigned CODEPAGE_UTF8 = 65001;

// A pattern prepared once for matching many strings. In a UTF-8 locale it matches by characters: case
// folded by Unicode simple case folding, diacritics (on request) by decomposition with the marks dropped,
// composed and decomposed spellings alike, `?` one character, `[SET]` members and ranges of code points,
// `*` never stopping inside a character; bytes of no valid sequence match byte by byte. A pattern and a
// string that are both ASCII take the byte matcher, whose results are the same there. Under any other
// code page it is the byte matcher with the code page's folding table.
class WildcardPattern
{
  public:
    // Under the console code page (consoleCodePage).
    WildcardPattern(std::string_view pattern, bool ignoreCase, bool ignoreDiacritics);
    WildcardPattern(std::string_view pattern, bool ignoreCase, bool ignoreDiacritics, unsigned codepage);

    // As wildcardMatch. Not reentrant: the folded string is kept in the pattern.
    WildcardResult match(std::string_view string) const;
    bool matches(std::string_view string) const { return match(string) == WildcardResult::Match; }
    // False when the string's first character already rules a match out (the pattern begins with
    // another literal character); true otherwise.
    bool firstMayMatch(std::string_view string) const;
    // By characters: match without the ASCII shortcut and the first-character test (for tests that
    // check them against the full walk).
    WildcardResult matchByCharacters(std::string_view string) const;

    bool byCharacters() const { return unicode_; }
    // The table through which ASCII bytes (every byte, under a code page) compare.
    const unsigned char* compareTable() const { return compare_; }
    // The leading literal characters that every matching string begins with, as far as they are bytes
    // that compare through compareTable(): escapes resolved, at most max of them. By characters, only
    // the ASCII ones before the first other one count; *beyond is set when a character follows them that
    // an ASCII string cannot match.
    std::string leadingBytes(std::size_t max, bool* beyond = nullptr) const;

  private:
    struct Token
    {
        enum Kind : std::uint8_t { LITERAL, ANY, STAR, SET, FAIL } kind;
        std::uint32_t value; // the unit of a literal; the index of a set
    };
    struct Set
    {
        bool negated = false;
        std::vector<std::uint32_t> keys;                            // sorted
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans; // ranges too wide to list
        bool holds(std::uint32_t key) const;
    };

    void compile();
    void addLiterals(std::string& run);
    void addSet(const unsigned char* first, const unsigned char* close, bool negated);
    WildcardResult matchUnits(const Token* p, const Token* pe, const std::uint32_t* s,
                              const std::uint32_t* se) const;

    std::string pattern_;
    unsigned char compare_[256];
    bool unicode_ = false;
    bool patternAscii_ = true;
    unicode::Rules rules_;
    std::vector<Token> tokens_;
    std::vector<Set> sets_;
    mutable std::vector<std::uint32_t> units_;
};
