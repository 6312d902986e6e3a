// libFuzzer target for tab completion: a fuzzed word completed against a fuzzed tree file and alias
// file gives, sorted and each once, exactly the last components of the file's lines and the alias names
// that the word's pattern matches (a word without a slash), or only names in the file that the last
// component's pattern matches, behind the word's leading components as typed (a word with one). When
// nothing matches, the near misses are names in the file too (none under -X).
#include "driver/complete.h"
#include "input_file.h"
#include "lines.h"
#include "match/wildcard.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 13;
constexpr const char* CODEPAGES[] = {"437", "850", "1252", "65001"};

std::string_view afterLastSlash(std::string_view s)
{
    const std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

bool hasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The last component of every line of a tree file that begins with '/' (no other line is a path): split
// at LF, one CR and one trailing '/' dropped.
std::set<std::string> lastComponents(std::string_view file)
{
    if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
    std::set<std::string> out;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        std::string_view line = file.substr(0, lf);
        file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
        if (!line.starts_with('/')) continue;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > 1 && line.ends_with('/')) line.remove_suffix(1);
        if (!afterLastSlash(line).empty()) out.emplace(afterLastSlash(line));
    }
    return out;
}

// The lines of an alias file as its reader takes them: blanks at the start of a line are skipped before
// the line is read (and cut to a path's length); CRs are dropped.
std::vector<std::string> aliasLines(std::string_view file)
{
    file.remove_prefix(markLength(file));
    std::vector<std::string> out;
    while (!file.empty()) {
        const std::size_t lf = file.find('\n');
        std::string line(file.substr(0, lf));
        file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
        std::erase(line, '\r');
        line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
        if (line.size() > QOP_MAXPATH - 1) line.resize(QOP_MAXPATH - 1);
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("LC_ALL", "C", 1);
    unsetenv("QOPBAN");
    unsetenv("QOPFILTER");
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // Byte 0: the code page, case, diacritics and near misses as the earlier words set them. Then the
    // word, a NUL, the alias file, a NUL, and the tree file.
    const bool regardCase = data[0] & 4, ignoreDiacritics = data[0] & 8, exact = data[0] & 16;
    setenv("QOPCODEPAGE", CODEPAGES[data[0] & 3], 1);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string word(nextField(rest));
    // Options complete from their table; long words are cut to a path and reach nothing new.
    if (word.starts_with('-') || word.starts_with('+') || word.size() > 255) return 0;
    const std::string_view aliases = nextField(rest);
    const std::string_view tree = rest;
    InputFile treefile(reinterpret_cast<const std::uint8_t*>(tree.data()), tree.size());
    InputFile aliasfile(reinterpret_cast<const std::uint8_t*>(aliases.data()), aliases.size());
    Files f;
    f.treefile = treefile.path();
    f.aliasfile = aliasfile.path();
    std::vector<const char*> earlier;
    if (regardCase) earlier.push_back("+i");
    if (ignoreDiacritics) earlier.push_back("-I");
    if (exact) earlier.push_back("-X");

    const std::vector<std::string> got = completions(word, earlier, f);
    check(std::is_sorted(got.begin(), got.end()));
    check(std::adjacent_find(got.begin(), got.end()) == got.end());

    // The name the search would look for, and its last component's pattern: it begins with the name
    // unless it holds wildcards.
    std::string name;
    boundedCopy(name, word);
    if (!name.empty()) normalisePath(name);
    if (word.ends_with('/') && !name.ends_with('/')) name += '/';
    const std::string last(afterLastSlash(name));
    const WildcardPattern begins(hasWildcard(last) ? last : last + "*", !regardCase, ignoreDiacritics);
    const std::set<std::string> names = lastComponents(tree);
    // The last components as the search reads the lines (cut at a NUL): where near misses come from.
    std::set<std::string> searched;
    for (const std::string& line : readerLines(tree)) {
        std::string_view l = line;
        if (!l.starts_with('/')) continue;
        if (l.size() > 1 && l.back() == '/') l.remove_suffix(1);
        searched.emplace(afterLastSlash(cstrView(l)));
    }
    const std::size_t slash = word.rfind('/');
    if (name.find('/') == std::string::npos) {
        std::set<std::string> want;
        for (const std::string& n : names)
            if (begins.matches(n) && !hasControl(n)) want.insert(n);
        // Aliases for a word without a slash only, as the lookup reads them: blanks in front skipped,
        // cut at a NUL and to 255 bytes, and only with a directory behind blanks.
        for (const std::string& line : aliasLines(aliases)) {
            const std::string_view l = cstrView(std::string_view(line));
            const std::size_t space = l.find(' ');
            const std::string_view alias = l.substr(0, std::min<std::size_t>(space, 255));
            const bool hasDirectory =
                space != std::string_view::npos && l.find_first_not_of(' ', space) != std::string_view::npos;
            if (slash == std::string::npos && hasDirectory && !alias.empty() && !name.empty() &&
                begins.matches(alias) && !hasControl(alias))
                want.emplace(alias);
        }
        // Plain files only: the line readers differ on what they do with a stray CR, a NUL or a mark.
        const bool plain =
            tree.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos &&
            aliases.find_first_of(std::string_view("\r\0\xEF\xFE\xFF", 5)) == std::string_view::npos;
        if (want.empty() && !exact) {
            for (const std::string& c : got)
                check((names.contains(c) || searched.contains(c)) && !hasControl(c));
            return 0;
        }
        if (plain) check(std::vector<std::string>(want.begin(), want.end()) == got);
        for (const std::string& c : got)
            check(want.contains(c));
        return 0;
    }
    // Behind a slash: the leading components as typed, then the last component of a line as the search
    // reads it, which the last component's pattern matches.
    const std::string lead = word.substr(0, slash == std::string::npos ? 0 : slash + 1);
    std::size_t matching = 0;
    for (const std::string& c : got) {
        check(c.starts_with(lead) && !hasControl(c));
        const std::string_view base = std::string_view(c).substr(lead.size());
        check(base.find('/') == std::string_view::npos && searched.contains(std::string(base)));
        if (begins.matches(base)) ++matching;
    }
    // Near misses only where nothing matched.
    check(matching == got.size() || (matching == 0 && !exact));
    return 0;
}
