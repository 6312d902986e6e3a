// libFuzzer target for the wildcard matchers: pattern and string from one input, results checked against
// each other and against what a pattern without wildcards must mean.
#include "match/codepage.h"
#include "match/wildcard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Stars recurse and retry; longer inputs only slow the fuzzer down without reaching new code.
constexpr std::size_t MAX_INPUT = 256;

bool equalBytes(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((ignoreCase ? lower(a[i]) : static_cast<unsigned char>(a[i])) !=
            (ignoreCase ? lower(b[i]) : static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > MAX_INPUT) return 0;
    // First byte: flags and where the pattern ends.
    const bool ignoreCase = data[0] & 1;
    const unsigned codepages[] = {437, 850, 852, 1250, 1252, 28591, 28592, 866};
    const unsigned char* table = foldingTable(codepages[(data[0] >> 1) & 7]);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.empty() ? 0 : static_cast<std::size_t>(data[0] >> 4) * rest.size() / 16;
    const std::string_view pattern = rest.substr(0, split), string = rest.substr(split);

    const int plain = wildcardMatch(pattern, string, ignoreCase);
    check(plain >= 0 && plain <= 2);
    check(matchesPattern(string, pattern, ignoreCase) == (plain == 1));
    check(wildcardMatchFolded(pattern, string, ignoreCase, identityTable()) == plain);
    const int folded = wildcardMatchFolded(pattern, string, ignoreCase, table);
    check(folded >= 0 && folded <= 2);

    if (!hasWildcard(pattern)) {
        // Without wildcards a pattern is its text with the escapes resolved; a trailing backslash
        // matches nothing.
        std::string literal;
        bool dangling = false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '\\' && ++i == pattern.size()) dangling = true;
            if (i < pattern.size()) literal += pattern[i];
        }
        check(plain == (!dangling && equalBytes(literal, string, ignoreCase) ? 1 : 0));
    }
    return 0;
}
