/*
 * Looks up, enumerates and prints the entries of an alias file. The three public functions all
 * read through readAliasFile, which hands non-empty lines to a callback, and cut them up with
 * splitLine. The search is a filter on top of forEachAlias, while printing collects whole lines
 * first because it has to sort them.
 */
#include "treefile/alias.h"

#include "sys/linereader.h"
#include "sys/messages.h"

#include <functional>
#include <string_view>

namespace {

constexpr std::size_t ALIAS_MAX = 255;

struct AliasLine
{
    std::string_view alias;
    std::string_view dir; // empty: no directory
};

// Only the first run of spaces separates, so "src  /home/a b" gives alias "src" and directory
// "/home/a b". Both results are views into line and must not outlive it.
AliasLine splitLine(std::string_view line)
{
    AliasLine out;
    std::size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    out.alias = word.substr(0, ALIAS_MAX);
    if (space == std::string_view::npos) return out;
    std::size_t start = line.find_first_not_of(' ', space);
    if (start != std::string_view::npos) out.dir = line.substr(start);
    return out;
}

// Opens the alias file quietly and refuses UTF-16 (saying so unless quiet); calls each for every
// non-empty line.
void readAliasFile(const std::string& aliasfile, bool quiet,
                   const std::function<void(std::string_view)>& each)
{
    LineReader reader;
    // A file that cannot be opened counts as one without aliases, even when quiet is false.
    if (!reader.open(aliasfile, true)) return;
    if (reader.encoding() == ENC_UTF16LE || reader.encoding() == ENC_UTF16BE) {
        reader.close();
        if (!quiet) printError("Alias file in UTF-16 format is not supported.\n");
        return;
    }
    for (;;) {
        reader.skipSpaces();
        std::string_view line;
        if (!reader.next(line)) break;
        if (!line.empty()) each(cstrView(line));
        // Tested after the callback, so a line returned along with an error is still handed on.
        if (reader.error()) break;
    }
    reader.close();
}

} // namespace

void searchAliasFile(const std::string& name, const std::string& aliasfile, MatchList& perfect,
                     MatchList& wild, bool wildOnly, const LeadingWords* words)
{
    std::string_view key(name);
    // One slash goes: "/src" looks up "src", but "//src" looks up "/src".
    if (!key.empty() && key[0] == '/') key.remove_prefix(1);
    MatchList& into = wildOnly ? wild : perfect;
    forEachAlias(aliasfile, false, [&](std::string_view alias, std::string_view dir) {
        if (alias == key && (!words || words->matchPath(dir))) into.add(dir);
    });
}

void forEachAlias(const std::string& aliasfile, bool quiet,
                  const std::function<void(std::string_view alias, std::string_view directory)>& each)
{
    readAliasFile(aliasfile, quiet, [&](std::string_view line) {
        const AliasLine a = splitLine(line);
        if (!a.dir.empty()) each(a.alias, a.dir);
    });
}

void printAliases(const std::string& aliasfile)
{
    PathList lines;
    readAliasFile(aliasfile, false, [&](std::string_view line) { lines.add(line); });
    lines.sort();
    // The views in a point into t, so lines has to stay unchanged during this loop.
    for (const std::string& t : lines.array) {
        AliasLine a = splitLine(t);
        if (a.dir.empty()) continue;
        printMsg("%s\t%s\n", shownName(a.alias).c_str(), shownName(a.dir).c_str());
    }
}
