// Narrowing a list of paths by typed words, as the choosers' filter mode does: which entries hold all the
// words in order, and where, under the query's case and diacritic rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Byte ranges [first, second) of an entry.
using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

class EntryFilter
{
  public:
    // The entries must outlive the filter. Folding follows the matcher of the query: Unicode folding in a
    // UTF-8 code page, the code page's byte tables otherwise.
    EntryFilter(const std::vector<std::string_view>& entries, bool ignoreCase, bool ignoreDiacritics,
                unsigned codepage);

    // The typed text: words split at blanks. Text that extends the last one narrows the last subset;
    // shorter text takes back the subset it had, so that only a new character costs a pass.
    void setText(std::string_view text);
    const std::string& text() const { return levels_.back().text; }
    // Positions of the entries that hold every word, ascending.
    const std::vector<std::uint32_t>& shown() const { return levels_.back().shown; }
    std::size_t total() const { return entries_.size(); }

    // Folds up to count more entries ahead of need, so that the first typed word finds them ready (the
    // chooser does this while it waits for keys). False once all are folded.
    bool foldSome(std::size_t count);

    // Where the words of the current text lie in entry i: the characters they cover, leftmost first.
    ByteRanges matchedRanges(std::size_t i) const;

  private:
    struct Level
    {
        std::string text;
        std::vector<std::string> words; // folded
        std::vector<std::uint32_t> shown;
    };

    // Appends the folded form of s to out; with origins, the offset in s of the character each byte came
    // from.
    void foldInto(std::string_view s, std::string& out, std::vector<std::size_t>* origins) const;
    // The entries not yet folded ahead are folded when the first word is typed.
    void foldEntries();
    std::string_view folded(std::size_t i) const;

    const std::vector<std::string_view>& entries_;
    bool byCharacters_;
    bool ignoreCase_, ignoreDiacritics_;
    unsigned char compare_[256];
    std::string arena_;                // folded entries, each followed by '\n'
    std::vector<std::size_t> offsets_; // where entry i starts in arena_; one more for the end once all are
    std::vector<Level> levels_;        // levels_[0] is the empty text with every entry
    mutable std::vector<std::uint32_t> units_;

    // Foldings of runs of characters beyond ASCII, looked up without making a string.
    struct RunHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    const std::string& foldedRun(std::string_view run) const;
    mutable std::unordered_map<std::string, std::string, RunHash, std::equal_to<>> runs_;
};
