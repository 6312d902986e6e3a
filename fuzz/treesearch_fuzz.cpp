// libFuzzer target for the candidate search: a fuzzed tree file searched for a fuzzed name gives exactly
// the matches, in order, of a plain search that takes the file line by line and asks the matcher about
// each. The file is read in blocks of the search's own size or in small ones, so that lines straddle
// blocks, as small as the input or grown beyond a block, under a code page or by characters.
#include "input_file.h"
#include "lines.h"
#include "match/patternlist.h"
#include "match/wildcard.h"
#include "search/treesearch.h"
#include "sys/pathbuf.h"
#include "treefile/pathlist.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 14;
// The search's block: a grown file spans more than one.
constexpr std::size_t BLOCK = 1 << 17;
constexpr unsigned CODEPAGES[] = {437, 850, 852, 1250, 1252, 28591, CODEPAGE_UTF8, CODEPAGE_UTF8};

std::string_view afterLastSlash(std::string_view s)
{
    const std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

std::vector<std::string> entries(std::string_view text)
{
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf != 0) out.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

struct Flags
{
    bool ignoreCase, ignoreDiacritics, wildOnly, relative;
    unsigned codepage;
};

struct Expected
{
    std::vector<std::string> perfect, wild;
    // The number of the first line that is no absolute path, once such a line would have been taken.
    std::size_t notAbsoluteLine = 0;
};

// The search as the user sees it, one line at a time: the name's last component is the whole base of a
// perfect match and the start (or, with wildcards, the pattern) of a wild one; the whole name must
// match somewhere in the path; a wild match counts only while no perfect one has been found. Outside a
// relative tree file a line that does not begin with '/' is no path: it is never taken.
Expected plainSearch(std::string_view name, const std::vector<std::pair<std::string, long>>& lines,
                     const Flags& f, const std::string& prefix, const PatternList& ban,
                     const PatternList& filter)
{
    const std::string last(afterLastSlash(name));
    const bool lastWild = hasWildcard(last);
    const std::string component = lastWild ? last : last + "*";
    std::string path = "*" + std::string(name);
    if (!lastWild) path += "*";
    const bool perfectOn = !lastWild && !f.wildOnly;
    const WildcardPattern lastPattern(last, f.ignoreCase, f.ignoreDiacritics, f.codepage);
    const WildcardPattern componentPattern(component, f.ignoreCase, f.ignoreDiacritics, f.codepage);
    const WildcardPattern pathPattern(path, f.ignoreCase, f.ignoreDiacritics, f.codepage);

    struct Verdict
    {
        bool perfect, wild, left, notAbsolute;
        std::string candidate;
    };
    // A grown file repeats its lines: each is judged once.
    std::unordered_map<std::string, Verdict> judged;
    Expected out;
    std::size_t firstNotAbsolute = 0;
    bool skipped = false;
    for (const auto& [raw, number] : lines) {
        if (firstNotAbsolute == 0 && !f.relative && !cstrView(raw).empty() && raw[0] != '/')
            firstNotAbsolute = static_cast<std::size_t>(number);
        auto [at, fresh] = judged.try_emplace(raw);
        Verdict& v = at->second;
        if (fresh) {
            std::string_view line = raw;
            if (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
            line = cstrView(line);
            v.notAbsolute = !f.relative && !line.empty() && line[0] != '/';
            const std::string_view base = afterLastSlash(line);
            const bool inPath = pathPattern.matches(line);
            v.perfect = perfectOn && inPath && lastPattern.matches(base);
            v.wild = inPath && componentPattern.matches(base);
            boundedCopy(v.candidate, prefix);
            boundedAppend(v.candidate, line);
            v.left = ban.coveringIndex(v.candidate) != -1 || filter.filtersOut(v.candidate);
        }
        if (v.perfect) {
            skipped |= v.notAbsolute;
            if (!v.left && !v.notAbsolute) out.perfect.push_back(v.candidate);
        } else if (v.wild && out.perfect.empty()) {
            skipped |= v.notAbsolute;
            if (!v.left && !v.notAbsolute) out.wild.push_back(v.candidate);
        }
    }
    if (skipped) out.notAbsoluteLine = firstNotAbsolute;
    return out;
}

bool same(const MatchList& got, const std::vector<std::string>& want)
{
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The code page is chosen per input through QOPCODEPAGE, never by the locale of whoever runs this.
    setenv("LC_ALL", "C", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > INPUT_LIMIT) return 0;
    // Byte 0: the search's flags, whether the blocks are small, whether the file is grown and has lists.
    // Byte 1: the code page and how far beyond a block a grown file reaches. Byte 2: the small block.
    // Then the name, a NUL, (with lists) the ban and the filter list each ended by a NUL, and the file.
    const Flags flags{.ignoreCase = (data[0] & 1) != 0,
                      .ignoreDiacritics = (data[0] & 2) != 0,
                      .wildOnly = (data[0] & 4) != 0,
                      .relative = (data[0] & 8) != 0,
                      .codepage = CODEPAGES[data[1] & 7]};
    const bool small = data[0] & 16, grown = data[0] & 32, lists = data[0] & 128;
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string name(nextField(rest));
    // Names longer than a path would be cut by the search; they reach nothing new.
    if (name.size() > 255) return 0;
    PathList ban, filter;
    if (lists) {
        for (const std::string& e : entries(nextField(rest)))
            ban.add(e);
        for (const std::string& e : entries(nextField(rest)))
            filter.add(e);
    }
    std::string content(rest);
    // Grown: the lines repeated past the end of the first block, so that lines straddle blocks.
    if (grown && content.size() >= 16) {
        const std::size_t want = BLOCK + (data[1] >> 3) * 4096;
        while (content.size() < want)
            content.append(rest);
    }

    const std::string codepage = std::to_string(flags.codepage);
    setenv("QOPCODEPAGE", codepage.c_str(), 1);
    InputFile file(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());

    const SearchOptions options{.ignoreCase = flags.ignoreCase,
                                .ignoreDiacritics = flags.ignoreDiacritics,
                                .relative = flags.relative,
                                .wildOnly = flags.wildOnly,
                                .ban = lists ? &ban : nullptr,
                                .filter = lists ? &filter : nullptr,
                                .block = small ? std::size_t{1} + data[2] : BLOCK};
    MatchList perfect, wild;
    const std::size_t notAbsoluteLine = searchTreeFile(name, file.path(), options, perfect, wild);

    const std::string prefix = flags.relative ? file.path().substr(0, file.path().rfind('/') + 1) : "";
    const Expected want = plainSearch(name, numberedReaderLines(content), flags, prefix,
                                      PatternList(ban.array), PatternList(filter.array));
    check(same(perfect, want.perfect));
    check(same(wild, want.wild));
    check(notAbsoluteLine == want.notAbsoluteLine);
    return 0;
}
