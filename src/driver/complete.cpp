#include "driver/complete.h"

#include "driver/entry.h"
#include "driver/optiontable.h"
#include "driver/parse.h"
#include "match/patternlist.h"
#include "match/wildcard.h"
#include "match/words.h"
#include "search/treesearch.h"
#include "sys/file.h"
#include "sys/locale.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "treefile/alias.h"
#include "treefile/listfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>

namespace {

void addOption(std::vector<std::string>& out, std::string_view word, std::string_view spelling,
               std::string_view help)
{
    if (spelling.size() < 2 || spelling.substr(0, word.size()) != word) return;
    std::string line(spelling);
    line += '\t';
    line += help;
    out.push_back(std::move(line));
}

std::vector<std::string> optionCompletions(std::string_view word)
{
    std::vector<std::string> out;
    for (const OptionSpec& row : optionTable()) {
        if (row.value == OptionValue::Attached) continue; // "-3", "+2": numbers, not words
        addOption(out, word, row.name, row.help);
        if (!row.longName.empty()) addOption(out, word, "--" + std::string(row.longName), row.help);
    }
    return out;
}

std::string_view lastComponent(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The aliases that the lookup would take and whose names the pattern matches. Quiet: a message would
// land in the middle of the user's command line.
void aliasNames(const std::string& aliasfile, const WildcardPattern& begins, const LeadingWords& words,
                std::vector<std::string>& out)
{
    forEachAlias(aliasfile, true, [&](std::string_view alias, std::string_view dir) {
        if (!alias.empty() && begins.matches(alias) && words.matchPath(dir)) out.emplace_back(alias);
    });
}

// The last components of the lines of a tree file that the pattern matches. The file is read in blocks
// into one buffer, as the search reads it, not mapped: a tree file aged in the page cache costs a
// mapping a fault per page. Only a name new to the set is copied, and it lives as long as the object.
// Completion has to answer while the user waits at the Tab key.
class NameScan
{
  public:
    NameScan(const std::string& file, const WildcardPattern& pattern, const PatternList& ban,
             const PatternList& filter, const LeadingWords& words,
             std::unordered_set<std::string_view>& names)
    {
        const Fd fd = openForReading(file, true);
        if (!fd) return;
        // A pattern that begins with a letter rules out most names by their first byte.
        bool beyond = false;
        const std::string lead = pattern.leadingBytes(1, &beyond);
        const unsigned char* compare = pattern.compareTable();
        const bool checkLead = !lead.empty();
        const unsigned char leadKey = checkLead ? compare[static_cast<unsigned char>(lead[0])] : 0;
        const bool checkPath = !ban.empty() || !filter.empty();
        // A name that shares the first letter may still differ in the next ones ("project7" for proj1).
        const LiteralStart start(pattern);
        auto take = [&](std::string_view line) {
            // As the search leaves it out: no directory. Completion says nothing of it, at the Tab key.
            if (line.empty() || line[0] != '/') return;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
            const void* slash = line.empty() ? nullptr : memrchr(line.data(), '/', line.size());
            std::string_view name =
                slash
                    ? line.substr(static_cast<std::size_t>(static_cast<const char*>(slash) - line.data()) + 1)
                    : line;
            if (name.empty()) return;
            const unsigned char first = static_cast<unsigned char>(name[0]);
            if (checkLead && first < 0x80 && compare[first] != leadKey) return;
            if (beyond && first < 0x80) return;
            if (start.rulesOut(name)) return;
            if (names.contains(name)) return;
            if (!pattern.matches(name)) return;
            if (checkPath && (ban.coveringIndex(line) >= 0 || filter.filtersOut(line))) return;
            if (!words.matchPath(line)) return;
            names.insert(kept_.emplace_back(name));
        };
        std::vector<char> buffer(BLOCK);
        std::size_t have = 0;
        bool first = true;
        for (;;) {
            // A line longer than the buffer makes it grow: every line is looked at whole.
            if (buffer.size() - have < BLOCK / 2) buffer.resize(buffer.size() * 2);
            const long got = readBlock(fd.get(), buffer.data() + have, buffer.size() - have);
            if (got <= 0) break;
            std::string_view all(buffer.data(), have + static_cast<std::size_t>(got));
            if (first && all.size() >= 3) {
                if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
                first = false;
            }
            // A mark counts only in front of the first line.
            if (all.find('\n') != std::string_view::npos) first = false;
            for (std::size_t end; (end = all.find('\n')) != std::string_view::npos;
                 all.remove_prefix(end + 1))
                take(all.substr(0, end));
            std::memmove(buffer.data(), all.data(), all.size());
            have = all.size();
        }
        if (have > 0) {
            std::string_view rest(buffer.data(), have);
            if (first && rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
            take(rest);
        }
    }

  private:
    static constexpr std::size_t BLOCK = 1 << 17;
    std::deque<std::string> kept_;
};

// A name offered under the typed letters where a shell that matches names by their letters alone would
// drop it: fish keeps a name that begins with, holds or spreads out the typed letters, case aside.
class TypedSpelling
{
  public:
    TypedSpelling(std::string_view typed, bool ignoreCase, bool ignoreDiacritics)
        : typed_(typed), byLetters_(typed, true, false), bySearch_(typed, ignoreCase, ignoreDiacritics),
          ignoreCase_(ignoreCase), ignoreDiacritics_(ignoreDiacritics)
    {
    }

    // Rewrites line (what follows its first lead bytes is a name) as "TYPED REST\tNAME" when the name
    // begins with the typed letters only by the search's folding and the query takes the new spelling
    // to it.
    void respell(std::string& line, std::size_t lead) const
    {
        const std::string_view name = std::string_view(line).substr(lead);
        if (beginsWith(byLetters_, name) != std::string_view::npos) return;
        const std::size_t end = beginsWith(bySearch_, name);
        if (end == std::string_view::npos) return;
        std::string spelled(typed_);
        spelled += name.substr(end);
        if (!WildcardPattern(spelled, ignoreCase_, ignoreDiacritics_).matches(name)) return;
        std::string respelled = line.substr(0, lead) + spelled + '\t';
        respelled += name;
        line = std::move(respelled);
    }

  private:
    // The end of the longest beginning of name that pattern matches, at a character's edge; npos for
    // none.
    static std::size_t beginsWith(const WildcardPattern& pattern, std::string_view name)
    {
        for (std::size_t end = name.size() + 1; end-- > 0;) {
            if (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) continue;
            if (pattern.matches(name.substr(0, end))) return end;
        }
        return std::string_view::npos;
    }

    std::string typed_;
    WildcardPattern byLetters_, bySearch_;
    bool ignoreCase_, ignoreDiacritics_;
};

} // namespace

std::vector<std::string> completions(std::string_view word, std::span<const char* const> earlier, Files& f,
                                     bool typedSpelling)
{
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) return optionCompletions(word);

    auto parsed = parseCommandLine(earlier);
    Config config;
    PathList files;
    if (const CommandLine* cl = std::get_if<CommandLine>(&parsed)) {
        config = cl->config;
        for (const Action& a : cl->actions)
            if (a.id == OptionId::UseFile || a.id == OptionId::AddFile) files.add(a.value);
    }
    // The words typed before this one are the earlier words of the query it completes.
    if (!config.target.empty()) config.words.push_back(config.target);
    const LeadingWords words(config.words, config.ignore_case, config.ignore_diacritics, consoleCodePage());
    if (!f.banfile.empty()) readListFile(f.banfile, f.ban_list, true);
    addPathList(f.ban_list, std::getenv("QOPBAN"));
    addFilterList(f.filter_list, std::getenv("QOPFILTER"));

    std::string name;
    boundedCopy(name, word);
    if (!name.empty()) normalisePath(name);
    // "z/" asks for what lies below z, which the search finds with an empty last component; normalising
    // would leave z itself.
    if (word.ends_with('/') && !name.ends_with('/')) boundedAppend(name, "/");
    // What stands before the last component is given back as typed.
    const std::size_t slash = word.rfind('/');
    const std::string lead(slash == std::string_view::npos ? std::string_view() : word.substr(0, slash + 1));

    std::vector<std::string> out;
    std::vector<std::string> treefiles;
    if (config.use_main_treefile && !f.treefile.empty()) treefiles.push_back(f.treefile);
    if (!f.extrafile.empty() && openForReading(f.extrafile, true)) {
        treefiles.push_back(f.extrafile);
    }
    for (const std::string& file : files.array)
        treefiles.push_back(file);
    const SearchOptions options{.ignoreCase = config.ignore_case,
                                .ignoreDiacritics = config.ignore_diacritics,
                                .wildOnly = true,
                                .ban = &f.ban_list,
                                .filter = &f.filter_list,
                                .words = &words};
    auto addLast = [&](const MatchList& set) {
        for (std::size_t i = 0; i < set.size(); ++i)
            out.push_back(lead + std::string(lastComponent(set[i])));
    };
    if (name.find('/') == std::string::npos) {
        // As the search's wild matches: the name begins with the word, or matches its wildcards.
        const WildcardPattern begins(hasWildcard(name) ? name : name + "*", config.ignore_case,
                                     config.ignore_diacritics);
        std::unordered_set<std::string_view> names;
        const PatternList ban(f.ban_list.array), filter(f.filter_list.array);
        std::vector<std::unique_ptr<NameScan>> scans;
        scans.reserve(treefiles.size());
        for (const std::string& file : treefiles)
            scans.push_back(std::make_unique<NameScan>(file, begins, ban, filter, words, names));
        out.reserve(names.size());
        for (std::string_view n : names)
            out.emplace_back(n);
        if (slash == std::string_view::npos && !name.empty() && !f.aliasfile.empty())
            aliasNames(f.aliasfile, begins, words, out);
    } else {
        // Leading components take the search itself; the word's own spelling of them stays in front.
        MatchList perfect, wild;
        for (const std::string& file : treefiles)
            searchTreeFile(name, file, options, perfect, wild);
        addLast(perfect);
        addLast(wild);
    }
    // A query that finds nothing offers its near misses: completion offers the same, of the first kind
    // that finds any.
    if (out.empty() && !config.exact && !lastComponent(name).empty()) {
        NearMisses near;
        for (const std::string& file : treefiles)
            searchNearMisses(name, file, options, near);
        for (MatchList* kind : {&near.inside, &near.insideFolded, &near.oneEdit}) {
            if (kind->empty()) continue;
            addLast(*kind);
            break;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // A directory whose name holds a control character cannot be reached through the go script.
    std::erase_if(out, [](const std::string& s) {
        return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    });
    if (typedSpelling) {
        const std::string_view typed = lastComponent(word);
        if (!typed.empty() && !hasWildcard(typed) && typed.find('\\') == std::string_view::npos) {
            const TypedSpelling spelling(typed, config.ignore_case, config.ignore_diacritics);
            for (std::string& s : out)
                spelling.respell(s, lead.size());
        }
    }
    return out;
}

int completeWord(std::span<const char* const> args, Files& f, bool typedSpelling)
{
    if (args.empty()) return 2;
    for (const std::string& line : completions(args[0], args.subspan(1), f, typedSpelling))
        printMsg("%s\n", line.c_str());
    return 0;
}
