#include "match/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

TEST(QueryConCodepage, EnvironmentNumberWins)
{
    const std::pair<const char*, unsigned> cases[] = {
        {"850", 850},         {"1", 1},     {"65533", 65533}, {"0", 437},    {"65534", 437},
        {"99999999999", 437}, {"12a", 437}, {"", 437},        {" 850", 437}, {"-850", 437},
    };
    std::setlocale(LC_ALL, "C");
    for (const auto& [value, expected] : cases) {
        setenv("QOPCODEPAGE", value, 1);
        EXPECT_EQ(query_con_codepage(), expected) << "QOPCODEPAGE=" << value;
    }
    unsetenv("QOPCODEPAGE");
}

TEST(QueryConCodepage, LocaleCodeset)
{
    unsetenv("QOPCODEPAGE");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(query_con_codepage(), 437u); // ANSI_X3.4-1968 is not one of ours
    if (std::setlocale(LC_ALL, "C.UTF-8")) {
        EXPECT_EQ(query_con_codepage(), 65001u);
    }
    setenv("QOPCODEPAGE", "852", 1);
    EXPECT_EQ(query_con_codepage(), 852u);
    unsetenv("QOPCODEPAGE");
    std::setlocale(LC_ALL, "C");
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
        for (int b = 0x80; b < 256; ++b) {
            if (t[b] != b) {
                EXPECT_TRUE(isLetter(t[b])) << c.cp << " byte " << b;
            }
        }
    }
    EXPECT_EQ(foldedEntries(identityTable()), 0);
}

} // namespace
