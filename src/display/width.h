// Columns that bytes take on the terminal and what is shown for them, in the current locale: one
// measure for the chooser, the tree browser and the tree dump, so that all three agree with curses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One character as the screen shows it.
struct Glyph
{
    std::size_t len; // bytes
    int width;       // columns; 0 for a character that sits on the one before it
    bool printable;  // false: shown as one '?'
};

// The character that starts at s[i] (i < s.size()): a printable character of the locale, or a byte
// that starts none (or an unprintable character), which takes one column as '?'. Decoding starts at i:
// in some multi-byte encodings a byte below 0x80 continues a character, so callers walk from the start.
Glyph glyphAt(std::string_view s, std::size_t i);

// The same together with the zero-width characters that follow it (combining marks); a zero-width
// character with nothing to sit on takes a column as '?'.
Glyph clusterAt(std::string_view s, std::size_t i);

// Columns that s takes.
int displayWidth(std::string_view s);

// Appends the glyph at s[i] as it is shown: its bytes, or '?'.
void appendGlyph(std::string& out, std::string_view s, std::size_t i, const Glyph& g);
