/*
 * Checks how the console code page is chosen and what the folding tables for single-byte code
 * pages contain. The number in QOPCODEPAGE comes first, then the codeset in the name of the
 * selected locale, and 437 is the fallback. The first two tests change the process environment: a
 * LocaleVariables object puts the locale's variables back at scope end, while QOPCODEPAGE is unset
 * by hand. The table test passes its code page directly and needs no environment.
 */
#include "match/codepage.h"
#include "sys/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The locale's variables as a run sees them; the process's own locale stays as it was.
class LocaleVariables
{
  public:
    LocaleVariables()
    {
        for (const char* v : NAMES) {
            const char* value = std::getenv(v);
            // An optional keeps an unset variable apart from an empty one, so the destructor can
            // restore either state. The text is copied because a later setenv may invalidate what
            // getenv returned.
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~LocaleVariables()
    {
        for (std::size_t i = 0; i < std::size(NAMES); ++i)
            if (saved_[i])
                setenv(NAMES[i], saved_[i]->c_str(), 1);
            else
                unsetenv(NAMES[i]);
    }
    // A null argument unsets its variable, an empty string sets it to empty; the lookup has to
    // cope with both.
    void set(const char* lcAll, const char* lcCtype, const char* lang)
    {
        const char* values[] = {lcAll, lcCtype, lang};
        for (std::size_t i = 0; i < std::size(NAMES); ++i)
            if (values[i])
                setenv(NAMES[i], values[i], 1);
            else
                unsetenv(NAMES[i]);
    }

  private:
    // The order is shared by the parameters of set() and the entries of saved_, which are matched
    // to it by index.
    static constexpr const char* NAMES[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(QueryConCodepage, EnvironmentNumberWins)
{
    // Accepted are whole decimal numbers from 1 to 65533. Zero, 65534, an overflowing number, a
    // sign, a blank, trailing text and an empty value all end at 437, the result for the C locale
    // set below.
    const std::pair<const char*, unsigned> cases[] = {
        {"850", 850},         {"1", 1},     {"65533", 65533}, {"0", 437},    {"65534", 437},
        {"99999999999", 437}, {"12a", 437}, {"", 437},        {" 850", 437}, {"-850", 437},
    };
    LocaleVariables vars;
    vars.set("C", nullptr, nullptr);
    for (const auto& [value, expected] : cases) {
        setenv("QOPCODEPAGE", value, 1);
        EXPECT_EQ(consoleCodePage(), expected) << "QOPCODEPAGE=" << value;
    }
    unsetenv("QOPCODEPAGE");
}

// The codeset is read from the name of the locale that the variables select, as setlocale would pick
// it (LC_ALL, then LC_CTYPE, then LANG; empty ones skipped), without loading the locale.
TEST(QueryConCodepage, LocaleCodeset)
{
    struct Case
    {
        const char *lcAll, *lcCtype, *lang;
        unsigned expected;
    };
    const Case cases[] = {
        {"C", nullptr, nullptr, 437}, // ANSI_X3.4-1968 is not one of ours
        {"POSIX", "en_US.UTF-8", nullptr, 437},
        {nullptr, nullptr, nullptr, 437},
        {"C.UTF-8", nullptr, nullptr, 65001},
        {"", "", "en_GB.utf8", 65001},
        {nullptr, "de_DE.UTF-8@euro", "C", 65001},
        {nullptr, "cs_CZ.ISO-8859-2", nullptr, 28592},
        {nullptr, nullptr, "fr_FR.ISO-8859-1", 28591},
        {"en_US.KOI8-R", nullptr, nullptr, 437},
    };
    LocaleVariables vars;
    // A number left here would win over the locale in each case.
    unsetenv("QOPCODEPAGE");
    for (const Case& c : cases) {
        vars.set(c.lcAll, c.lcCtype, c.lang);
        EXPECT_EQ(consoleCodePage(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    vars.set("C.UTF-8", nullptr, nullptr);
    setenv("QOPCODEPAGE", "852", 1);
    EXPECT_EQ(consoleCodePage(), 852u);
    unsetenv("QOPCODEPAGE");
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int foldedEntries(const unsigned char* t)
{
    int n = 0;
    for (int b = 0; b < 256; ++b)
        n += t[b] != b;
    return n;
}

TEST(FoldingTable, Tables)
{
    struct Case
    {
        unsigned cp;
        int folded;
        // Spot checks beside the total: 0x8A folds to S in 1252 but stays itself in 28591, and 866
        // folds nothing at all.
        std::pair<unsigned char, unsigned char> samples[3];
    };
    const Case cases[] = {
        {437, 32, {{0x9B, 'c'}, {0x98, 'y'}, {0xA5, 'N'}}},
        {850, 56, {{0x9D, 'O'}, {0xDE, 'I'}, {0xEC, 'y'}}},
        {852, 76, {{0xFC, 'R'}, {0x8A, 'O'}, {0xAD, 's'}}},
        {1250, 76, {{0x8D, 'T'}, {0xA5, 'A'}, {0xBC, 'L'}}},
        {1252, 60, {{0xD0, 'D'}, {0xFF, 'y'}, {0x8A, 'S'}}},
        {28591, 56, {{0x8A, 0x8A}, {0xD8, 'O'}, {0x9E, 0x9E}}},
        {28592, 76, {{0xA1, 'A'}, {0xBB, 't'}, {0xB5, 'l'}}},
        {866, 0, {{0x82, 0x82}, {'A', 'A'}, {0xE9, 0xE9}}},
    };
    for (const auto& c : cases) {
        const unsigned char* t = foldingTable(c.cp);
        EXPECT_EQ(foldedEntries(t), c.folded) << c.cp;
        for (auto [from, to] : c.samples)
            EXPECT_EQ(t[from], to) << c.cp << " byte " << int(from);
        for (int b = 0; b < 0x80; ++b)
            EXPECT_EQ(t[b], b) << c.cp;
        // A byte beyond ASCII either stays as it is or becomes a plain ASCII letter.
        for (int b = 0x80; b < 256; ++b) {
            if (t[b] != b) {
                EXPECT_TRUE(isLetter(t[b])) << c.cp << " byte " << b;
            }
        }
    }
    EXPECT_EQ(foldedEntries(identityTable()), 0);
}

} // namespace
