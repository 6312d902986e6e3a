// The ban, exclude and filter lists: a few path patterns that every candidate is checked against.
#pragma once

#include "match/wildcard.h"

#include <string>
#include <string_view>
#include <vector>

// Patterns compiled once, case ignored, under the console code page. An entry covers the paths it
// matches and, written as e, everything below them (e + "/*").
//
// A compiled pattern folds the names it is given into a buffer of its own: a list is used by one thread
// at a time, and threads that check at once each build their own.
class PatternList
{
  public:
    PatternList() = default;
    explicit PatternList(const std::vector<std::string>& entries);

    bool empty() const { return whole_.empty(); }
    // Position of the first entry that covers path; -1 when none does.
    long coveringIndex(std::string_view path) const;
    // True when path matches an entry itself.
    bool matchesAny(std::string_view path) const;
    // A filter lets everything through when it is empty, else only what one of its entries matches.
    bool filtersOut(std::string_view path) const { return !empty() && !matchesAny(path); }

  private:
    std::vector<WildcardPattern> whole_;
    std::vector<WildcardPattern> below_;
};
