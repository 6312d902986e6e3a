/*
 * Pins down the wildcard matcher with tables of pattern, text and expected result: first on plain
 * bytes, then through the folding tables of several code pages, and last through the checker that
 * says where a pattern is malformed. Set syntax is read through a helper that tries a fixed list
 * of bytes against one set and returns those that match. The closing test ties checker and matcher
 * together. The tests share no data, but one of them sets QOPCODEPAGE in the process environment
 * and removes it at its end.
 */
#include "match/codepage.h"
#include "match/wildcard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using enum WildcardResult;

namespace {

struct MatchCase
{
    const char* pattern;
    std::string string;
    bool ignoreCase;
    WildcardResult result;
};

TEST(WildcardMatch, Readings)
{
    // StarMetEnd sets one kind of failure apart: the text ran out while a star still had pattern
    // behind it. For "a*b" on "axxbc" the 'b' fits at the fourth byte, but 'c' is left over, so
    // the star takes in more and reaches the end. A failure without a star, "foo" on "fo", is
    // NoMatch.
    const MatchCase cases[] = {
        {"foo", "FOO", true, Match},
        {"zaz", "ZAZ", true, Match},
        {"foo", "FOO", false, NoMatch},
        {"foo", "foo", false, Match},
        {"foo", "fo", false, NoMatch},
        {"fo", "foo", false, NoMatch},
        {"", "", false, Match},
        {"", "a", false, NoMatch},
        {"f*", "f", false, Match},
        {"f*", "foo", false, Match},
        {"*", "", false, Match},
        {"*a", "", false, StarMetEnd},
        {"a*b", "a", false, StarMetEnd},
        {"a*b", "axxb", false, Match},
        {"a*b", "axxbc", false, StarMetEnd},
        {"a**", "a", false, StarMetEnd},
        {"a**", "ab", false, Match},
        {"*/lib*", "/src/lib", false, Match},
        {"*lib", "/src/libx", false, StarMetEnd},
        {"*b*c", "abxx", false, StarMetEnd},
        {"?", "", false, NoMatch},
        {"?", "x", false, Match},
        {"a?c", "abc", false, Match},
        {"*?", "", false, StarMetEnd},
        {"[!]x", "ax", false, Match},
        {"[!]x", "]x", false, Match},
        {"[!]x", "x", false, NoMatch},
        {"[]x", "x", false, NoMatch},
        {"[]x", "]x", false, NoMatch},
        {"\\*", "*", false, Match},
        {"\\*", "a", false, NoMatch},
        {"*\\*", "a*", false, Match},
        {"a\\", "a", false, NoMatch},
        {"a\\", "a\\", false, NoMatch},
        {"[A-Z]", "q", true, Match},
        {"[A-Z]", "q", false, NoMatch},
        {"[abc", "a", false, NoMatch},
        {"[a\\", "a", false, NoMatch},
        {"[a]", "", false, NoMatch},
        {"[^a]", "b", false, Match},
        {"[^a]", "a", false, NoMatch},
        {"[!a-c]", "d", false, Match},
        {"[!a-c]", "b", false, NoMatch},
        // '/' is an ordinary byte; bytes from 0x80 compare as they stand.
        {"a*", "a/b/c", false, Match},
        {"caf\xe9", "CAF\xe9", true, Match},
        {"caf\xe9", "cafe", true, NoMatch},
        // The view's end is the string's end.
        {"a", std::string("a\0", 2), false, NoMatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.string, c.ignoreCase), c.result)
            << "pattern " << c.pattern << " string " << c.string << " ignoreCase " << c.ignoreCase;
}

// Which of a set of candidate bytes a set pattern holds.
std::string membersOf(const char* set, bool ignoreCase = false)
{
    std::string held;
    // The result keeps the order of this list, so an expected value has to be written in that
    // order. A byte that is not listed is never reported, even if the set holds it, as with the
    // digits in [--a].
    for (char c : std::string("-]\\abcdefgABC^!"))
        if (wildcardMatch(set, std::string(1, c), ignoreCase) == Match) held += c;
    return held;
}

TEST(WildcardMatch, SetReadings)
{
    EXPECT_EQ(membersOf("[a-c]"), "abc");
    EXPECT_EQ(membersOf("[-a]"), "-a");
    EXPECT_EQ(membersOf("[\\]]"), "]");
    // A '-' just before the closing bracket takes the character ahead of it out of the set and is
    // no member itself: [a-] and [--] hold nothing, and [ab-] keeps only 'a'.
    EXPECT_EQ(membersOf("[a-]"), "");
    EXPECT_EQ(membersOf("[--]"), "");
    EXPECT_EQ(membersOf("[ab-]"), "a");
    // The second '-' starts a new range at 'c', the end of the first one, and the first range is
    // lost: 'a' and 'b' are not members.
    EXPECT_EQ(membersOf("[a-c-e]"), "cde");
    EXPECT_EQ(membersOf("[c-a]"), "");
    EXPECT_EQ(membersOf("[\\-a]"), "-a");
    EXPECT_EQ(membersOf("[a\\-c]"), "-ac");
    EXPECT_EQ(membersOf("[\\\\]"), "\\");
    EXPECT_EQ(membersOf("[a-c]", true), "abcABC");
    EXPECT_EQ(membersOf("[B]", false), "B");
    EXPECT_EQ(membersOf("[!a-f]"), "-]\\gABC^!");
    // A range is walked over raw byte values: '-' (0x2D) to 'a' (0x61) holds ']', '\\' and the capitals.
    EXPECT_EQ(membersOf("[--a]"), "-]\\aABC^");
}

TEST(WildcardMatch, SetAfterStar)
{
    EXPECT_EQ(wildcardMatch("*[0-9]", "abc7", false), Match);
    // The star must not settle for the first digit: after '1' comes 'b' instead of 'x', so it has
    // to go on to '2'.
    EXPECT_EQ(wildcardMatch("*[0-9]x", "a1b2x", false), Match);
    EXPECT_EQ(wildcardMatch("*[0-9]", "abc", false), StarMetEnd);
}

TEST(HasWildcard, Cases)
{
    // An escaped character does not count, but an escaped backslash leaves what follows it live:
    // two backslashes and a star are a wildcard. An opening bracket counts even if the set is
    // never closed; a lone closing one does not.
    const std::pair<const char*, bool> cases[] = {
        {"abc", false}, {"a*b", true},   {"a?", true},    {"a[b", true}, {"a\\*b", false},
        {"a\\", false}, {"\\[x", false}, {"\\\\*", true}, {"]", false},  {"", false},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(hasWildcard(pattern), expected) << pattern;
}

struct FoldCase
{
    const char* pattern;
    const char* string;
    bool ignoreCase;
    bool matches;
};

TEST(WildcardMatchFolded, CodePage437)
{
    const unsigned char* t = foldingTable(437);
    // Folding drops the accent and keeps the case, so 0x90 acts as 'E': it meets "e" only when
    // case is ignored, and the set [E] without that. The pattern is folded as well, which is why
    // the pattern 0x82 matches 0x8A: both come down to 'e'.
    const FoldCase cases[] = {
        {"e", "\x82", false, true},
        {"e", "\x90", true, true},
        {"e", "\x90", false, false},
        {"[a-f]", "\x90", true, true},
        {"[a-f]", "\x90", false, false},
        {"[E]", "\x90", false, true},
        {"[e]", "\x90", false, false},
        {"o", "\x99", true, true},
        {"o", "\x99", false, false},
        {"\x82", "E", true, true},
        {"\x82", "\x8a", false, true},
        {"?", "\x82", false, true},
        // Not folded: sharp s (E1) and the ligature ae (91).
        {"s", "\xe1", true, false},
        {"a", "\x91", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatchFolded(c.pattern, c.string, c.ignoreCase, t) == Match, c.matches)
            << c.pattern << " vs " << c.string << " ignoreCase " << c.ignoreCase;
}

TEST(WildcardMatchFolded, CodePage1252And28591)
{
    EXPECT_EQ(wildcardMatchFolded("cafe", "caf\xe9", false, foldingTable(1252)), Match);
    EXPECT_EQ(wildcardMatchFolded("CAFE", "caf\xe9", false, foldingTable(1252)), NoMatch);
    EXPECT_EQ(wildcardMatchFolded("cafE", "caf\xc9", false, foldingTable(1252)), Match);
    EXPECT_EQ(wildcardMatchFolded("s", "\x9a", false, foldingTable(1252)), Match);
    EXPECT_EQ(wildcardMatchFolded("s", "\x9a", false, foldingTable(28591)), NoMatch);
    EXPECT_EQ(wildcardMatchFolded("y", "\xff", false, foldingTable(28591)), Match);
}

TEST(WildcardMatchFolded, IdentityGivesThePlainResults)
{
    const char* patterns[] = {"a*b", "[a-c-e]x", "*?", "F\\*", "[!]x"};
    const char* strings[] = {"ab", "ax", "dx", "", "f*", "Fx", "AXXB"};
    for (const char* p : patterns)
        for (const char* s : strings)
            for (bool ic : {false, true})
                EXPECT_EQ(wildcardMatchFolded(p, s, ic, identityTable()), wildcardMatch(p, s, ic)) << p << s;
    // A code page without a table only folds case.
    EXPECT_EQ(foldingTable(866), identityTable());
}

TEST(MatchesPatternFolded, UsesTheConsoleCodePage)
{
    setenv("QOPCODEPAGE", "437", 1);
    // The text comes first and the pattern second, the other way round from wildcardMatch. The
    // last argument turns the folding on; without it the byte 0x82 is no 'e'.
    EXPECT_TRUE(matchesPatternFolded("\x82t\x82", "ete", true, true));
    EXPECT_FALSE(matchesPatternFolded("\x82t\x82", "ete", true, false));
    setenv("QOPCODEPAGE", "866", 1);
    EXPECT_FALSE(matchesPatternFolded("\x82t\x82", "ete", true, true));
    EXPECT_TRUE(matchesPatternFolded("ETE", "ete", true, true));
    unsetenv("QOPCODEPAGE");
}

} // namespace

namespace {

TEST(CheckPattern, SaysWhatIsWrongAndWhere)
{
    using K = PatternError::Kind;
    struct Case
    {
        std::string pattern;
        std::optional<K> kind;
        // Offset and length count bytes, position counts characters from 1. In "Grüß[e" the
        // bracket follows two one-byte and two two-byte characters, so its offset is 6 and its
        // position 5. A reversed range is reported from its first character, an unclosed set at
        // its opening bracket. The zeros stand for valid patterns and are not compared.
        std::size_t offset = 0, length = 0, position = 0;
    } cases[] = {
        {"lib", std::nullopt},
        {"[a-z]*x?\\[\\\\", std::nullopt},
        {"[!]x", std::nullopt}, // any character
        {"[]]", K::EMPTY_SET, 0, 2, 1},
        {"[a-]", std::nullopt}, // a '-' at the end of a set
        {"[z-ab]", K::REVERSED_RANGE, 1, 3, 2},
        {"[a-cz-a]", K::REVERSED_RANGE, 4, 3, 5},
        {"[a-a]", std::nullopt},
        {"lib[", K::UNCLOSED_SET, 3, 1, 4},
        {"[a\\]", K::UNCLOSED_SET, 0, 1, 1},
        {"a[^", K::UNCLOSED_SET, 1, 1, 2},
        {"lib\\", K::TRAILING_BACKSLASH, 3, 1, 4},
        {"\\\\\\", K::TRAILING_BACKSLASH, 2, 1, 3},
        {"[a\\", K::UNCLOSED_SET, 0, 1, 1},
        {"a[]b", K::EMPTY_SET, 1, 2, 2},
        // Positions count characters in UTF-8; ranges compare code points there and bytes elsewhere.
        {"Grüß[e", K::UNCLOSED_SET, 6, 1, 5},
        {"ä[ω-α]", K::REVERSED_RANGE, 3, 5, 3},
        {"[α-ω]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<PatternError> e = checkPattern(c.pattern, CODEPAGE_UTF8);
        // This has to stop the test on a mismatch, since the lines below read both optionals once
        // e holds a value.
        ASSERT_EQ(e.has_value(), c.kind.has_value());
        if (!e) continue;
        EXPECT_EQ(e->kind, *c.kind);
        EXPECT_EQ(e->offset, c.offset);
        EXPECT_EQ(e->length, c.length);
        EXPECT_EQ(e->position, c.position);
    }
    // Under a code page a character is a byte.
    const std::optional<PatternError> e = checkPattern("ä[", 1252);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->position, 3u);
    EXPECT_FALSE(checkPattern("[\xe0-\xe9]", 1252));
    EXPECT_TRUE(checkPattern("[\xe9-\xe0]", 1252));
}

// What the checker finds wrong, the matcher never matches where it is wrong: a malformed set or a
// trailing backslash matches nothing at all.
TEST(CheckPattern, AMalformedPatternIsOneThatCannotMatch)
{
    // The names include "lib[" and "lib\" themselves, so a malformed pattern must not match as
    // literal text either. Each pair goes through the free function and through a WildcardPattern
    // object, which have to agree.
    for (const char* pattern : {"lib[", "lib\\", "[]", "x[]y"})
        for (const char* name : {"lib", "lib[", "lib\\", "x", "xy", "x]y", ""}) {
            EXPECT_FALSE(matchesPattern(name, pattern, true)) << pattern << " " << name;
            EXPECT_FALSE(WildcardPattern(pattern, true, false, CODEPAGE_UTF8).matches(name))
                << pattern << " " << name;
        }
}

} // namespace
