// The alias file: one "ALIAS DIRECTORY" line per alias.
#pragma once

#include "match/words.h"
#include "treefile/pathlist.h"

#include <functional>
#include <string>
#include <string_view>

// Appends the directory of every line whose alias equals name (without one leading '/') to perfect,
// or to wild under wildOnly (a directory already there is dropped by the list's sortUnique()). With
// words, only a directory whose components hold them.
void searchAliasFile(const std::string& name, const std::string& aliasfile, MatchList& perfect,
                     MatchList& wild, bool wildOnly, const LeadingWords* words = nullptr);
// Calls each(alias, directory) for every alias that has a directory, read as the lookup reads them:
// blanks before the alias skipped, a line cut at a NUL, the alias cut to 255 bytes. A file in UTF-16 is
// refused (with a message unless quiet).
void forEachAlias(const std::string& aliasfile, bool quiet,
                  const std::function<void(std::string_view alias, std::string_view directory)>& each);
// Prints "ALIAS\tDIRECTORY" for every alias, sorted by line.
void printAliases(const std::string& aliasfile);
