// The ban, exclude and filter rules spelt out with the plain matcher, one pattern at a time: the
// reference that the compiled lists and the searches built on them are checked against.
#pragma once

#include "match/wildcard.h"
#include "treefile/pathlist.h"

#include <string>
#include <string_view>

// Position of the first entry e with path matching e or e + "/*" (case ignored); -1 when none.
inline long referenceCoveringIndex(std::string_view path, const PathList& list)
{
    for (std::size_t i = 0; i < list.array.size(); ++i) {
        const std::string& entry = list.array[i];
        if (matchesPattern(path, entry, true) || matchesPattern(path, entry + "/*", true))
            return static_cast<long>(i);
    }
    return -1;
}

// False when filter is empty or path matches one of its entries (case ignored).
inline bool referenceFilteredOut(std::string_view path, const PathList& filter)
{
    if (filter.array.empty()) return false;
    for (const std::string& entry : filter.array)
        if (matchesPattern(path, entry, true)) return false;
    return true;
}
