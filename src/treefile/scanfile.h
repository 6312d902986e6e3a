// The candidate search: one tree file searched for the directories that match a typed name.
#pragma once

#include "treefile/nameset.h"

#include <string>
#include <string_view>

// Appends the lines of treefile that match name to perfect (last component is the name) or, while
// perfect is still empty, to wild (last component begins with the name or matches its wildcards),
// leaving out banned and filtered-out paths. Duplicates stay until the lists' sortUnique().
void scanfile(const std::string& name, const std::string& treefile, bool ignoreCase, MatchList& perfect,
              MatchList& wild, const nameset& ban, const nameset& filter, bool relative, bool wildOnly,
              bool ignoreDiacritics);
// Position of the first entry e with path matching e or e + "/*" (case ignored); -1 when none.
long banIndex(std::string_view path, const nameset& list);
// False when filter is empty or path matches one of its entries (case ignored).
bool isFilteredOut(std::string_view path, const nameset& filter);
// Length of line once a trailing '/' is dropped (not after ':', not from a one-character line).
std::size_t trimTrailingSlash(std::string_view line);
