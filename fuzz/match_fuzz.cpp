// libFuzzer target for the wildcard matchers: pattern and string from one input, results checked against
// each other and against what a pattern without wildcards must mean, under the code-page tables and by
// characters (UTF-8) with random bytes.
#include "match/codepage.h"
#include "match/wildcard.h"
#include "sys/pathbuf.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Stars recurse and retry; longer inputs only slow the fuzzer down without reaching new code.
constexpr std::size_t INPUT_LIMIT = 256;

bool equalBytes(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const auto x = bytesOf(a), y = bytesOf(b);
    for (std::size_t i = 0; i < x.size(); ++i)
        if ((ignoreCase ? lower(x[i]) : x[i]) != (ignoreCase ? lower(y[i]) : y[i])) return false;
    return true;
}

bool isAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void check(bool condition)
{
    if (!condition) std::abort();
}

// By characters: the shortcuts agree with the full walk; a name without wildcards matches itself and its
// decomposed spelling; ASCII alone gives the byte matcher's answer.
void checkByCharacters(std::string_view pattern, std::string_view string, bool ignoreCase,
                       bool ignoreDiacritics)
{
    const WildcardPattern p(pattern, ignoreCase, ignoreDiacritics, CODEPAGE_UTF8);
    const WildcardResult r = p.match(string);
    check(p.match(string) == r); // the folded string's buffer is reused
    if (!p.firstMayMatch(string)) check(r != WildcardResult::Match);
    const WildcardResult full = p.matchByCharacters(string);
    check(full == r);
    if (isAscii(pattern) && isAscii(string)) check(full == wildcardMatch(pattern, string, ignoreCase));

    if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
        check(p.matches(pattern));
        const std::string text(pattern);
        if (utf8proc_uint8_t* nfd = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()))) {
            const std::string decomposed(reinterpret_cast<const char*>(nfd));
            std::free(nfd);
            if (text.find('\0') == std::string::npos) check(p.matches(decomposed));
        }
    }
}

} // namespace

// The byte matchers are the oracle for everything but the explicit UTF-8 checks: the run's code page must
// not follow the locale of whoever starts the fuzzer.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("LC_ALL", "C", 1);
    unsetenv("QOPCODEPAGE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // First byte: flags and where the pattern ends.
    const bool ignoreCase = data[0] & 1;
    const unsigned codepages[] = {437, 850, 852, 1250, 1252, 28591, 28592, 866};
    const unsigned char* table = foldingTable(codepages[(data[0] >> 1) & 7]);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.empty() ? 0 : static_cast<std::size_t>(data[0] >> 4) * rest.size() / 16;
    const std::string_view pattern = rest.substr(0, split), string = rest.substr(split);

    const WildcardResult plain = wildcardMatch(pattern, string, ignoreCase);
    check(matchesPattern(string, pattern, ignoreCase) == (plain == WildcardResult::Match));
    check(wildcardMatchFolded(pattern, string, ignoreCase, identityTable()) == plain);
    // Any answer will do under a folding table; the run is for the sanitizers.
    static_cast<void>(wildcardMatchFolded(pattern, string, ignoreCase, table));

    if (!hasWildcard(pattern)) {
        // Without wildcards a pattern is its text with the escapes resolved; a trailing backslash
        // matches nothing.
        std::string literal;
        bool dangling = false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '\\' && ++i == pattern.size()) dangling = true;
            if (i < pattern.size()) literal += pattern[i];
        }
        check(plain == (!dangling && equalBytes(literal, string, ignoreCase) ? WildcardResult::Match
                                                                             : WildcardResult::NoMatch));
    }

    checkByCharacters(pattern, string, ignoreCase, data[0] & 2);
    return 0;
}
