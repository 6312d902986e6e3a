// Tab completion for the shells (`qop --complete WORD [EARLIER WORDS...]`, kept out of the usage text).
#pragma once

#include "driver/settings.h"

#include <span>
#include <string>
#include <vector>

// The completions of word, sorted and unique: what the query ending in it would then find. A word that
// begins with '-' or '+' completes to the options that begin with it, each as "OPTION\tHELP LINE". Any
// other word completes to the last components of the directories in the tree files in use (main,
// extra, -f and +f files) and to the aliases whose names begin with it, under the rules of a search
// (case, diacritics, wildcards, Unicode, the earlier words of the query, bans and filters); leading
// path components stay in front ("src/li" gives "src/lib", "src/" what lies below src). When that is
// nothing, the near misses the query would offer (none under -X). Aliases are read as their lookup
// reads them. The earlier words of the command line bring their options (+i, -I, -f FILE, ...).
//
// typedSpelling: for a shell (fish) that shows only the names holding the typed letters, case aside, a
// name that the word begins with only as the search folds diacritics ("resu" for "Résumé" under -I)
// is offered as the typed letters followed by the rest of the name ("resumé"), which the query takes
// to the same directory, with the name itself behind a tab as its description.
std::vector<std::string> completions(std::string_view word, std::span<const char* const> earlier, Files& f,
                                     bool typedSpelling = false);

// Prints the completions one a line; the exit status.
int completeWord(std::span<const char* const> args, Files& f, bool typedSpelling);
