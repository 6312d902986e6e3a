// Columns and shown text of bytes in the C and UTF-8 locales: the one measure of every full-screen view.
#include "display/width.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

class DisplayWidth : public ::testing::Test
{
  protected:
    // Must run before any measuring, since widths depend on the current LC_CTYPE. The old name is
    // copied first because setlocale may reuse its buffer.
    void use(const char* name)
    {
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, name)) GTEST_SKIP() << "no " << name << " locale";
    }
    void TearDown() override
    {
        // The name is empty if use() was not called; setting an empty name would select the
        // environment's locale instead of restoring one.
        if (!saved_.empty()) std::setlocale(LC_CTYPE, saved_.c_str());
    }

  private:
    std::string saved_;
};

// Each glyph of s from the start as "bytes:columns" with '?' marking an unprintable one.
std::string glyphs(const std::string& s, bool clusters)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // glyphAt gives a combining mark as a glyph of its own, while clusterAt joins it to the
        // character before it.
        const Glyph g = clusters ? clusterAt(s, i) : glyphAt(s, i);
        out += std::to_string(g.len) + ":" + std::to_string(g.width) + (g.printable ? " " : "? ");
        // The walk relies on len being at least 1, also for invalid bytes; a zero would loop
        // forever.
        i += g.len;
    }
    return out;
}

struct Case
{
    const char* what;
    std::string s;
    int width;          // displayWidth
    std::string glyphs; // glyphAt from the start
    std::string shown;  // clusterAt from the start, appended as shown
};

TEST_F(DisplayWidth, Utf8)
{
    use("C.UTF-8");
    // Literals are split after \xff because the hex escape would otherwise take the b as another
    // digit. A lone mark measures 0 columns through glyphAt, yet the cluster walk shows it as '?'.
    const Case cases[] = {
        {"ascii", "games", 5, "1:1 1:1 1:1 1:1 1:1 ", "games"},
        {"two-byte letters", "\xc3\xa9t\xc3\xa9", 3, "2:1 1:1 2:1 ", "\xc3\xa9t\xc3\xa9"},
        {"CJK wide", "\xe6\x97\xa5\xe6\x9c\xac", 4, "3:2 3:2 ", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"combining mark", "e\xcc\x81x", 2, "1:1 2:0 1:1 ", "e\xcc\x81x"},
        {"mark with nothing to sit on", "\xcc\x81z", 1, "2:0 1:1 ", "?z"},
        {"invalid byte",
         "a\xff"
         "b",
         3, "1:1 1:1? 1:1 ", "a?b"},
        {"cut-off sequence", "\xe6\x97", 2, "1:1? 1:1? ", "??"},
        {"control bytes", "/\x01z\x7f", 4, "1:1 1:1? 1:1 1:1? ", "/?z?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayWidth(c.s), c.width) << c.what;
        EXPECT_EQ(glyphs(c.s, false), c.glyphs) << c.what;
        std::string shown;
        for (std::size_t i = 0; i < c.s.size();) {
            const Glyph g = clusterAt(c.s, i);
            appendGlyph(shown, c.s, i, g);
            i += g.len;
        }
        EXPECT_EQ(shown, c.shown) << c.what;
    }
    // One letter byte and two marks of two bytes each form a single cluster: 5 bytes, 1 column.
    EXPECT_EQ(glyphs("e\xcc\x81\xcc\x82x", true), "5:1 1:1 ");
}

TEST_F(DisplayWidth, BytesOutsideAsciiAreOneColumnEachInTheCLocale)
{
    use("C");
    EXPECT_EQ(displayWidth("games"), 5);
    // Both é count two columns, one per byte, so 2 + 1 + 2 = 5.
    EXPECT_EQ(displayWidth("\xc3\xa9t\xc3\xa9"), 5);
    EXPECT_EQ(glyphs("\xc3\xa9t", true), "1:1? 1:1? 1:1 ");
}

} // namespace
