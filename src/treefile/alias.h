// The alias file: one "ALIAS DIRECTORY" line per alias.
#pragma once

#include "match/words.h"
#include "treefile/nameset.h"

#include <string>

// Appends the directory of every line whose alias equals name (without one leading '/') to perfect,
// or to wild under wildOnly (a directory already there is dropped by the list's sortUnique()). With
// words, only a directory whose components hold them.
void scanaliasfile(const std::string& name, const std::string& aliasfile, MatchList& perfect, MatchList& wild,
                   int wildOnly, const LeadingWords* words = nullptr);
// Prints "ALIAS\tDIRECTORY" for every alias, sorted by line.
void list_alias_file(const std::string& aliasfile);
