#include "match/words.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The offsets of the '/' bytes of s, in order: sixteen bytes at a step where the processor has the
// instructions for it, since paths are long and most of their components are ruled out at once.
void slashes(std::string_view s, std::vector<std::uint32_t>& out)
{
    out.clear();
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i slash = _mm_set1_epi8('/');
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash)));
        for (; mask != 0; mask &= mask - 1)
            out.push_back(static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctz(mask))));
    }
#endif
    for (; i < s.size(); ++i)
        if (s[i] == '/') out.push_back(static_cast<std::uint32_t>(i));
}

} // namespace

LiteralStart::LiteralStart(const WildcardPattern& pattern) : compare_(pattern.compareTable())
{
    for (char c : pattern.leadingBytes(sizeof lead_, &beyond_))
        lead_[length_++] = compare_[static_cast<unsigned char>(c)];
}

LeadingWords::LeadingWords(std::span<const std::string> words, bool ignoreCase, bool ignoreDiacritics,
                           unsigned codepage)
{
    for (const std::string& word : words) {
        std::vector<Part> parts;
        std::string_view rest = word;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (!part.empty()) {
                std::string pattern(part);
                pattern += '*';
                parts.emplace_back(WildcardPattern(pattern, ignoreCase, ignoreDiacritics, codepage));
            }
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (!parts.empty()) words_.push_back(std::move(parts));
    }
}

bool LeadingWords::matchPath(std::string_view path) const
{
    if (words_.empty()) return true;
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return false;
    const std::string_view dir = path.substr(0, last);
    // Component j runs from after cut j - 1 (or the start) to cut j. Kept between calls: the search asks
    // once per line whose last component matches and allocates nothing after the first.
    thread_local std::vector<std::uint32_t> cuts;
    slashes(dir, cuts);
    cuts.push_back(static_cast<std::uint32_t>(dir.size()));
    const std::size_t n = cuts.size();
    auto begin = [&](std::size_t j) -> std::size_t { return j == 0 ? 0 : cuts[j - 1] + 1; };
    auto component = [&](std::size_t j) { return dir.substr(begin(j), cuts[j] - begin(j)); };
    // Each word at the earliest place it fits leaves the most room for the words after it.
    std::size_t j = 0;
    for (const std::vector<Part>& parts : words_) {
        for (;; ++j) {
            // Most components are ruled out by their first bytes.
            for (; j < n; ++j) {
                const std::size_t b = begin(j);
                if (b < cuts[j] && !parts[0].start.rulesOutFirst(static_cast<unsigned char>(dir[b])) &&
                    parts[0].matches(component(j)))
                    break;
            }
            if (j == n) return false;
            // The other parts name the components that follow (empty ones aside).
            std::size_t m = j + 1, k = 1;
            for (; k < parts.size(); ++k, ++m) {
                while (m < n && begin(m) == cuts[m])
                    ++m;
                if (m == n || !parts[k].matches(component(m))) break;
            }
            if (k == parts.size()) {
                j = m;
                break;
            }
        }
    }
    return true;
}
