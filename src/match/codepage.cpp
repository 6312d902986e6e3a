/*
 * Turns a code page number into a 256-byte table that a caller indexes with a raw byte to get the
 * letter without its accent. makeTable parses the fold strings during compilation, so a lookup at
 * run time is a switch that returns a pointer into constant data. That storage is static: the
 * pointer stays valid for the whole run and must not be freed.
 */
#include "match/codepage.h"

#include <array>
#include <string_view>

namespace {

using Table = std::array<unsigned char, 256>;

// Takes capitals only, so the small letter that opens a group, as in "a: 83", is no digit; -1 also
// marks separators for makeTable.
constexpr int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The byte two hexadecimal digits spell. The tables are made at compile time, where a bad digit would
// index far out of the table and fail the build.
constexpr std::size_t hexByte(char high, char low)
{
    return static_cast<std::size_t>(hexDigit(high) * 16 + hexDigit(low));
}

// Builds a table from "A: 8E 8F; a: 83 84; ...": each hexadecimal byte folds to the letter before it.
constexpr Table makeTable(std::string_view folds, std::string_view keep = {})
{
    // Starts as the identity, so bytes that no group lists, ASCII included, stay themselves.
    Table t{};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    char letter = 0;
    for (std::size_t i = 0; i < folds.size(); ++i) {
        // The colon test must come first, because A, C, D and E are hexadecimal digits too. In "E:
        // 90", E becomes the current letter, then the pair 90 stores 'E' at index 0x90.
        if (i + 1 < folds.size() && folds[i + 1] == ':') {
            letter = folds[i++];
        } else if (hexDigit(folds[i]) >= 0 && i + 1 < folds.size() && hexDigit(folds[i + 1]) >= 0) {
            t[hexByte(folds[i], folds[i + 1])] = static_cast<unsigned char>(letter);
            ++i;
        }
    }
    // Entries in keep are two digits and one space, hence the step of 3. This runs after the folds
    // to undo them: 8A, folded to S, becomes 8A again.
    for (std::size_t i = 0; i + 1 < keep.size(); i += 3) {
        const std::size_t b = hexByte(keep[i], keep[i + 1]);
        t[b] = static_cast<unsigned char>(b);
    }
    return t;
}

constexpr Table IDENTITY = makeTable("");

constexpr Table CP437 = makeTable("A: 8E 8F; a: 83 84 85 86 A0; C: 80; c: 87 9B; E: 90; e: 82 88 89 8A; "
                                  "i: 8B 8C 8D A1; N: A5; n: A4; O: 99; o: 93 94 95 A2; U: 9A; "
                                  "u: 81 96 97 A3; y: 98");

constexpr Table CP850 =
    makeTable("A: 8E 8F B5 B6 B7 C7; a: 83 84 85 86 A0 C6; C: 80; c: 87; E: 90 D2 D3 D4; e: 82 88 89 8A; "
              "I: D6 D7 D8 DE; i: 8B 8C 8D A1 D5; N: A5; n: A4; O: 99 9D E0 E2 E3 E5; "
              "o: 93 94 95 9B A2 E4; U: 9A E9 EA EB; u: 81 96 97 A3; Y: ED; y: 98 EC");

// The same byte can mean another letter elsewhere: A4 folds to A here but to n in CP850.
constexpr Table CP852 =
    makeTable("A: 8E A4 B5 B6 C6; a: 83 84 A0 A5 C7; C: 80 8F AC; c: 86 87 9F; D: D1 D2; d: D0 D4; "
              "E: 90 A8 B7 D3; e: 82 89 A9 D8; I: D6 D7; i: 8C A1; L: 91 95; l: 92 96; N: D5 E3; "
              "n: E4 E5; O: 8A 99 E0 E2; o: 8B 93 94 A2; R: E8 FC; r: EA FD; S: 97 B8 E6; "
              "s: 98 AD E7; T: 9B; t: 9C; U: 9A DE E9 EB; u: 81 85 A3 FB; Y: ED; y: EC; "
              "Z: 8D A6 BD; z: A7 AB BE");

constexpr Table CP1250 =
    makeTable("A: A5 C1 C2 C3 C4; a: B9 E1 E2 E3 E4; C: C6 C7 C8; c: E6 E7 E8; D: CF D0; d: EF F0; "
              "E: C9 CA CB CC; e: E9 EA EB EC; I: CD CE; i: ED EE; L: BC C5; l: BE E5; N: D1 D2; "
              "n: F1 F2; O: D3 D4 D5 D6; o: F3 F4 F5 F6; R: C0 D8; r: E0 F8; S: 8A 8C AA; "
              "s: 9A 9C BA; T: 8D; t: 9D; U: D9 DA DB DC; u: F9 FA FB FC; Y: DD; y: FD; "
              "Z: 8E 8F AF; z: 9E 9F BF");

// Kept as a string because two tables are built from it, one of them with exceptions.
constexpr std::string_view FOLDS_1252 =
    "A: C0 C1 C2 C3 C4 C5; a: E0 E1 E2 E3 E4 E5; C: C7; c: E7; D: D0; E: C8 C9 CA CB; "
    "e: E8 E9 EA EB; I: CC CD CE CF; i: EC ED EE EF; N: D1; n: F1; O: D2 D3 D4 D5 D6 D8; "
    "o: F2 F3 F4 F5 F6 F8; S: 8A; s: 9A; U: D9 DA DB DC; u: F9 FA FB FC; Y: DD; y: FD FF; "
    "Z: 8E; z: 9E";

constexpr Table CP1252 = makeTable(FOLDS_1252);

// Latin-1 lacks the four Windows letters in 0x80-0x9F.
constexpr Table CP28591 = makeTable(FOLDS_1252, "8A 8E 9A 9E");

// Matches CP1250 from C0 up but not below: A5 folds to L here and to A there.
constexpr Table CP28592 =
    makeTable("A: A1 C1 C2 C3 C4; a: B1 E1 E2 E3 E4; C: C6 C7 C8; c: E6 E7 E8; D: CF D0; d: EF F0; "
              "E: C9 CA CB CC; e: E9 EA EB EC; I: CD CE; i: ED EE; L: A5 C5; l: B5 E5; N: D1 D2; "
              "n: F1 F2; O: D3 D4 D5 D6; o: F3 F4 F5 F6; R: C0 D8; r: E0 F8; S: A6 A9 AA; "
              "s: B6 B9 BA; T: AB; t: BB; U: D9 DA DB DC; u: F9 FA FB FC; Y: DD; y: FD; "
              "Z: AC AE AF; z: BC BE BF");

} // namespace

const unsigned char* foldingTable(unsigned codepage)
{
    switch (codepage) {
    case 437:
        return CP437.data();
    case 850:
        return CP850.data();
    case 852:
        return CP852.data();
    case 1250:
        return CP1250.data();
    case 1252:
        return CP1252.data();
    case 28591:
        return CP28591.data();
    case 28592:
        return CP28592.data();
    // An unlisted code page gets a table that changes nothing, never null, so callers can index
    // the result unchecked.
    default:
        return IDENTITY.data();
    }
}

const unsigned char* identityTable()
{
    return IDENTITY.data();
}
