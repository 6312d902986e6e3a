// The words of a query before its last one: each must match the beginning of a directory component of
// a match, in the order typed, not necessarily side by side ("acme src" finds /w/acme-shop/src).
#pragma once

#include "match/wildcard.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

class LeadingWords
{
  public:
    LeadingWords() = default;
    // Empty words are dropped. A word with a '/' names consecutive components, each part the beginning
    // of one ("w/ac" matches .../w/acme/...).
    LeadingWords(std::span<const std::string> words, bool ignoreCase, bool ignoreDiacritics,
                 unsigned codepage);

    bool empty() const { return words_.empty(); }
    // Whether the components of path before its last one hold the words in order.
    bool matchPath(std::string_view path) const;

  private:
    // Each word as the patterns of its parts ("part*").
    std::vector<std::vector<WildcardPattern>> words_;
};
