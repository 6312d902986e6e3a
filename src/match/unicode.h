// Folding of UTF-8 names for matching in UTF-8 locales: case, diacritics and one normal form (NFC), with
// bytes that are not valid UTF-8 kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace unicode {

// A name is compared as a sequence of units: each unit is a code point of the folded, composed form, or
// INVALID_BASE + byte for a byte that belongs to no valid UTF-8 sequence (such a byte only ever equals
// itself). CONTINUES marks a unit that belongs to the character before it: a combining mark that
// composed with nothing, or a Hangul vowel or final that stayed apart.
constexpr std::uint32_t INVALID_BASE = 0x110000;
constexpr std::uint32_t CONTINUES = 0x80000000u;
constexpr std::uint32_t VALUE = 0x7FFFFFFFu;

struct Rules
{
    bool ignoreCase = false;
    bool ignoreDiacritics = false;
};

// Length of the valid UTF-8 sequence at p (p < end, *p >= 0x80) with its code point in cp; 0 when the
// bytes there are no valid sequence (overlong, surrogate, beyond U+10FFFF, cut short).
int decode(const unsigned char* p, const unsigned char* end, char32_t& cp);

// The units of s under rules, into out (cleared first). Allocates only while out grows.
void fold(std::string_view s, Rules rules, std::vector<std::uint32_t>& out);

// The unit that one character (a code point, or INVALID_BASE + byte) compares as when a set tests it:
// the first unit of its folded, composed form; UINT32_MAX when it folds to nothing (a mark under
// ignoreDiacritics).
std::uint32_t foldedKey(std::uint32_t character, Rules rules);

// The folded first unit of the string that begins with the character at p, when that is known without
// folding the whole string (the next character cannot combine with it); UINT32_MAX otherwise.
std::uint32_t firstUnit(const unsigned char* p, const unsigned char* end, Rules rules);

// The version of the Unicode library and of the Unicode standard its tables follow.
const char* libraryVersion();
const char* standardVersion();

} // namespace unicode
