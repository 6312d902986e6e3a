#include "match/unicode.h"
#include "match/wildcard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using enum WildcardResult;

namespace {

struct Fold
{
    const char* pattern;
    std::string string;
    bool ignoreCase;
    bool ignoreDiacritics;
    bool matches;
};

// Matching by characters in a UTF-8 locale. The strings spell the names as UTF-8 bytes; "e\u0301" style
// strings are decomposed spellings.
TEST(Utf8Matching, FoldingCases)
{
    const Fold cases[] = {
        // Case: Unicode simple case folding; ASCII as always.
        {"RÉSUMÉ", "Résumé", true, false, true},
        {"RÉSUMÉ", "Résumé", false, false, false},
        {"école", "ÉCOLE", true, false, true},
        {"ωmega", "Ωmega", true, false, true},
        {"σοφός", "ΣΟΦΌΣ", true, false, true},
        {"σσ", "Σς", true, false, true},
        {"k", "\u212A", true, false, true}, // Kelvin sign
        {"ı", "i", true, false, false},     // the dotless i stays itself under case alone
        {"Straße", "STRAẞE", true, false, true},
        {"strasse", "Straße", true, false, false},
        // Diacritics: decomposition with the marks dropped, and the letters that do not decompose.
        {"resume", "Résumé", true, true, true},
        {"resume", "Résumé", false, true, false}, // R is still not r
        {"Resume", "Résumé", false, true, true},
        {"resume", "Résumé", true, false, false},
        {"naive", "naïve", true, true, true},
        {"unicode", "Ünïcödé", true, true, true},
        {"ecole", "ÉCOLE", true, true, true},
        {"o", "ø", false, true, true},
        {"O", "Ø", false, true, true},
        {"lodz", "Łódź", true, true, true},
        {"dakovo", "Đakovo", true, true, true},
        {"h", "ħ", false, true, true},
        {"i", "ı", false, true, true},
        {"strasse", "Straße", true, true, true},
        {"aeble", "Æble", true, true, true},
        {"oeuvre", "Œuvre", true, true, true},
        {"ijs", "ĳs", true, true, true},
        {"ka", "が", false, true, false}, // kana stay kana
        {"か", "が", false, true, true},  // the voicing mark is a diacritic
        {"ð", "d", true, true, false},    // eth and thorn are letters of their own
        {"þ", "th", true, true, false},
        // ? is one character.
        {"r?sum?", "Résumé", true, false, true},
        {"caf?", "café", false, false, true},
        {"caf?", "cafe\u0301", false, false, true},
        {"caf??", "café", false, false, false},
        {"???", "日本語", false, false, true},
        {"?", "\u1100\u1161", false, false, true}, // a Hangul syllable in jamo
        {"stra?e", "Straße", true, false, true},
        {"stra??e", "Straße", true, true, true}, // under -I ß is spelt ss
        {"?", "x\u0331", false, false, true},    // a mark with no composed form belongs to its letter
        {"x", "x\u0331", false, false, false},
        {"x*", "x\u0331y", false, false, false},
        // Sets: multibyte members, ranges of code points, folded members.
        {"[àâä]", "â", false, false, true},
        {"[àâä]", "a", false, false, false},
        {"[àâä]", "a", false, true, true},
        {"[àâä]x", "a\u0302x", false, false, true},
        {"[α-ω]mega", "ωmega", false, false, true},
        {"[α-ω]", "Ω", true, false, true},
        {"[α-ω]", "Ω", false, false, false},
        {"[!α-ω]", "x", false, false, true},
        {"[!α-ω]", "β", false, false, false},
        {"[é]", "e\u0301", false, false, true},
        {"[a-z]", "é", false, true, true},
        {"[一-龥]", "語", false, false, true},
        {"[\\]é]", "é", false, false, true},
        // * never stops inside a character.
        {"*\xA9", "caf\xC3\xA9", false, false, false},
        {"*é", "café", false, false, true},
        {"*e", "café", false, false, false},
        {"*e", "café", false, true, true},
        {"*\u0301", "cafe\u0301", false, false, false},
        // Composed and decomposed spellings are one name.
        {"café", "cafe\u0301", false, false, true},
        {"cafe\u0301", "café", false, false, true},
        {"è", "e\u0300", false, false, true}, // U+0300 begins the combining marks
        {"?", "e\u0300", false, false, true},
        {"[è]", "e\u0300", false, false, true},
        {"e*", "e\u0300", false, false, false},
        {"e\u0323\u0300", "e\u0300\u0323", false, false, true},
        {"CAFÉ", "cafe\u0301", true, false, true},
        {"cafe*", "cafe\u0301s", false, false, false},
        {"cafe*", "cafe\u0301s", false, true, true},
        {"e\u0323\u0302", "e\u0302\u0323", false, false, true}, // marks in canonical order
        {"e\u0323\u0302", "ệ", false, false, true},
        {"가", "\u1100\u1161", false, false, true},
        // Bytes of no valid sequence match byte by byte.
        {"caf\xE9", "caf\xE9", false, false, true},
        {"caf\xE9", "CAF\xE9", true, false, true},
        {"caf?", "caf\xE9", false, false, true},
        {"caf\xE9", "café", false, false, false},
        {"caf\xC3", "caf\xC3\xA9", false, false, false},
        {"caf\xC3", "caf\xC3", false, false, true},
        {"*", "\xFF\xFE\xC0\xAF", false, false, true},
        {"????", "\xFF\xFE\xC0\xAF", false, false, true},
        {"[\x80-\xFF]", "\xE9", false, false, true},
        {"\xED\xA0\x80", "\xED\xA0\x80", true, true, true}, // an encoded surrogate is three bytes
        {"?", "\xED\xA0\x80", false, false, false},
        {"\xF4\x90\x80\x80?", "\xF4\x90\x80\x80\xE9", false, false, true},
        {"r?sum?", "R\xE9sum\xC3\xA9", true, true, true},
    };
    for (const Fold& c : cases) {
        const WildcardPattern p(c.pattern, c.ignoreCase, c.ignoreDiacritics, CODEPAGE_UTF8);
        EXPECT_EQ(p.matches(c.string), c.matches) << "pattern " << c.pattern << " string " << c.string
                                                  << " -i " << c.ignoreCase << " -I " << c.ignoreDiacritics;
    }
}

// Without a character beyond ASCII, matching by characters is the byte matcher exactly.
TEST(Utf8Matching, AsciiAsBefore)
{
    const char* patterns[] = {"a*b", "[a-c-e]x", "*?",   "F\\*",  "[!]x",
                              "a**", "[--a]",    "l?b*", "[A-Z]", "a\\"};
    const char* strings[] = {"ab", "ax", "dx", "", "f*", "Fx", "AXXB", "a", "lib", "]", "q", "Q"};
    for (const char* p : patterns)
        for (const char* s : strings)
            for (bool ic : {false, true}) {
                const WildcardPattern pattern(p, ic, true, CODEPAGE_UTF8);
                const WildcardResult bytes = wildcardMatch(p, s, ic);
                EXPECT_EQ(pattern.match(s), bytes) << p << " " << s;
            }
}

TEST(Utf8Matching, ResultTwoAsTheByteMatcher)
{
    EXPECT_EQ(WildcardPattern("a*b", false, false, CODEPAGE_UTF8).match("aé"), StarMetEnd);
    EXPECT_EQ(WildcardPattern("*é", false, false, CODEPAGE_UTF8).match(""), StarMetEnd);
    EXPECT_EQ(WildcardPattern("é**", false, false, CODEPAGE_UTF8).match("é"), StarMetEnd);
    EXPECT_EQ(WildcardPattern("[é", false, false, CODEPAGE_UTF8).match("é"), NoMatch);
    EXPECT_EQ(WildcardPattern("é\\", false, false, CODEPAGE_UTF8).match("é"), NoMatch);
}

TEST(Utf8Matching, TheLocaleChoosesTheRules)
{
    setenv("QOPCODEPAGE", "65001", 1);
    EXPECT_TRUE(matchesPatternFolded("Résumé", "resume", true, true));
    EXPECT_FALSE(matchesPatternFolded("Résumé", "resume", true, false));
    EXPECT_TRUE(matchesPattern("/x/ÉCOLE", "*/école", true));
    EXPECT_EQ(wildcardMatch("?", "é", false), Match);
    // Under a code page the tables work as they always did: é is two bytes there.
    setenv("QOPCODEPAGE", "1252", 1);
    EXPECT_FALSE(matchesPatternFolded("Résumé", "resume", true, true));
    EXPECT_TRUE(matchesPatternFolded("R\xE9sum\xE9", "resume", true, true));
    EXPECT_EQ(wildcardMatch("?", "é", false), NoMatch);
    EXPECT_FALSE(matchesPattern("/x/ÉCOLE", "*/école", true));
    unsetenv("QOPCODEPAGE");
}

TEST(Utf8Matching, DecodeRejectsWhatIsNotUtf8)
{
    const std::pair<std::string, int> cases[] = {
        {"\xC3\xA9", 2},     {"\xC3", 0},         {"\xC0\xAF", 0},         {"\xE0\x80\xAF", 0},
        {"\xED\xA0\x80", 0}, {"\xEF\xBF\xBD", 3}, {"\xF4\x8F\xBF\xBF", 4}, {"\xF4\x90\x80\x80", 0},
        {"\xF8\x88\x80", 0}, {"\x80", 0},         {"\xE2\x82", 0},
    };
    for (const auto& [bytes, length] : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        char32_t cp = 0;
        EXPECT_EQ(unicode::decode(p, p + bytes.size(), cp), length) << testing::PrintToString(bytes);
    }
}

} // namespace
