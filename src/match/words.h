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
    // One part of a word as the pattern "part*", and the literal bytes every match begins with, which
    // rule most components out without the matcher: the search asks for every line whose last
    // component matches, and most of its components begin otherwise.
    struct Part
    {
        explicit Part(WildcardPattern p);
        // Whether the component cannot match (empty, or its ASCII bytes differ from the literals).
        bool ruledOut(std::string_view component) const;
        bool matches(std::string_view component) const;

        WildcardPattern pattern;
        const unsigned char* compare = nullptr;
        unsigned char lead[8] = {}; // compare entries of the literals
        std::size_t leadLength = 0;
        bool beyond = false; // after the literals, every match goes on with a character beyond ASCII
    };
    std::vector<std::vector<Part>> words_;
};
