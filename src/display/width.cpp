/*
 * Decodes locale text into byte lengths and column widths, with glyphAt as the one decoder whose
 * len moves clusterAt and displayWidth through the string.
 */
#include "display/width.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

Glyph glyphAt(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {1, 1, c >= 0x20 && c < 0x7f};
    // Single-byte locales are decoded too: some (Thai, Hebrew) have combining characters.
    wchar_t wc;
    std::mbstate_t state{};
    const std::size_t used = std::mbrtowc(&wc, s.data() + i, s.size() - i, &state);
    // Invalid or cut-off sequences use up one byte, so a caller stepping by len still advances.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0)
        return {1, 1, false};
    const int w = std::iswprint(static_cast<wint_t>(wc)) ? ::wcwidth(wc) : -1;
    if (w < 0) return {used, 1, false};
    return {used, w, true};
}

Glyph clusterAt(std::string_view s, std::size_t i)
{
    Glyph g = glyphAt(s, i);
    if (!g.printable) return g;
    if (g.width == 0) return {g.len, 1, false};
    // glyphAt gives bytes below 0x80 width 1, so they end the cluster undecoded: in UTF-8, "e"
    // plus U+0301 gives len 3, width 1.
    while (i + g.len < s.size() && static_cast<unsigned char>(s[i + g.len]) >= 0x80) {
        const Glyph mark = glyphAt(s, i + g.len);
        if (!mark.printable || mark.width != 0) break;
        g.len += mark.len;
    }
    return g;
}

int displayWidth(std::string_view s)
{
    const bool ascii =
        std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Matches the loop below, as glyphAt gives each ASCII byte one column, control characters
    // included.
    if (ascii) return static_cast<int>(s.size());
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Glyph g = glyphAt(s, i);
        width += g.width;
        i += g.len;
    }
    return width;
}

void appendGlyph(std::string& out, std::string_view s, std::size_t i, const Glyph& g)
{
    // An unprintable character of several bytes becomes one '?', matching its width of 1.
    if (g.printable)
        out.append(s.substr(i, g.len));
    else
        out += '?';
}
