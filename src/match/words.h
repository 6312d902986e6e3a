// The words of a query before its last one: each must match the beginning of a directory component of
// a match, in the order typed, not necessarily side by side ("acme src" finds /w/acme-shop/src).
#pragma once

#include "match/wildcard.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The literal bytes that every string a pattern matches begins with: a test that rules most strings out
// before the matcher runs, for searches that ask it of many.
class LiteralStart
{
  public:
    explicit LiteralStart(const WildcardPattern& pattern);

    // Whether s cannot match: it ends within the literals, or an ASCII byte of it differs from theirs,
    // or an ASCII byte follows them where only a character beyond ASCII can. A byte beyond ASCII may
    // still fold to a literal: the matcher tells.
    bool rulesOut(std::string_view s) const
    {
        for (std::size_t i = 0; i < length_; ++i) {
            if (i == s.size()) return true;
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) return false;
            if (compare_[c] != lead_[i]) return true;
        }
        return beyond_ && length_ < s.size() && static_cast<unsigned char>(s[length_]) < 0x80;
    }

    // The same for the first byte alone, the cheapest test.
    bool rulesOutFirst(unsigned char c) const { return length_ > 0 && c < 0x80 && compare_[c] != lead_[0]; }

  private:
    const unsigned char* compare_;
    unsigned char lead_[8] = {}; // compare entries of the literals
    std::size_t length_ = 0;
    bool beyond_ = false;
};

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
    // One part of a word as the pattern "part*"; its literals rule most components out without the
    // matcher: the search asks for every line whose last component matches, and most of its components
    // begin otherwise.
    struct Part
    {
        explicit Part(WildcardPattern p) : pattern(std::move(p)), start(pattern) {}
        // The literals compare through the pattern's own table: a copy or a move takes its own.
        Part(const Part& other) : pattern(other.pattern), start(pattern) {}
        Part(Part&& other) noexcept : pattern(std::move(other.pattern)), start(pattern) {}
        Part& operator=(const Part&) = delete;
        Part& operator=(Part&&) = delete;
        bool matches(std::string_view component) const
        {
            return !start.rulesOut(component) && pattern.matches(component);
        }

        WildcardPattern pattern;
        LiteralStart start;
    };
    std::vector<std::vector<Part>> words_;
};
