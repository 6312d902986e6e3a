// The candidate search: one tree file searched for the directories that match a typed name.
#pragma once

#include "match/words.h"
#include "treefile/pathlist.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// How a tree file is searched.
struct SearchOptions
{
    bool ignoreCase = true;
    bool ignoreDiacritics = false;
    // The tree file's lines are relative to its own directory, which is put in front of each match.
    bool relative = false;
    // Every match is a wild one: the search looks for no perfect match.
    bool wildOnly = false;
    // Paths left out: ban entries with everything below them, and paths that match no filter entry
    // (none when filter is empty). Null: no list.
    const PathList* ban = nullptr;
    const PathList* filter = nullptr;
    // The earlier words of the query, which the directories of a match must hold; null: none.
    const LeadingWords* words = nullptr;
    // The tree file is read in blocks of this many bytes; a line is searched whole within one. Tests
    // make it small, so that lines straddle blocks.
    std::size_t block = std::size_t{1} << 17;
};

// Appends the lines of treefile that match name to perfect (last component is the name) or, while
// perfect is still empty, to wild (last component begins with the name or matches its wildcards),
// leaving out banned and filtered-out paths. Duplicates stay until the lists' sortUnique(). Outside a
// relative tree file a line that does not begin with '/' names no directory and is left out: when one
// would have matched, the result is the number of the file's first such line (firstNotAbsoluteLine), for
// the caller to report; else 0.
std::size_t searchTreeFile(const std::string& name, const std::string& treefile, const SearchOptions& options,
                           MatchList& perfect, MatchList& wild);
// What a search that found nothing may offer instead, by kind, in the order they are tried.
struct NearMisses
{
    MatchList inside;       // the last component holds the name somewhere
    MatchList insideFolded; // the same with case and diacritics ignored
    MatchList oneEdit;      // the last component is one edit (insertion, deletion, substitution, swap of
                            // neighbours) away from the name, case and diacritics ignored
    std::size_t lines = 0;  // lines read
    // Of the last file searched: as scanfile's result, for a near miss left out for not beginning with '/'.
    std::size_t notAbsoluteLine = 0;
};

// Reads every line of treefile once and adds the near misses of name (whose last component is a
// plain name or a pattern; a pattern has no one-edit misses), leaving out what searchTreeFile would leave
// out.
void searchNearMisses(const std::string& name, const std::string& treefile, const SearchOptions& options,
                      NearMisses& out);
// Whether a and b are at most one edit apart (insertion, deletion, substitution, swap of neighbours).
bool oneEditApart(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);
// Length of line once a trailing '/' is dropped (not from a one-character line).
std::size_t trimTrailingSlash(std::string_view line);
