#include "display/filter.h"

#include "display/width.h"
#include "match/unicode.h"
#include "match/wildcard.h"

#include <algorithm>
#include <cstring>

namespace {

// A folded unit as bytes, in UTF-8's layout stretched to the units of invalid bytes: no encoded unit
// occurs inside another, so a search of the bytes finds whole units only.
void appendUnit(std::string& out, std::uint32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether every word occurs in s, each after the one before it; at stores where each was found.
bool holdsWords(std::string_view s, const std::vector<std::string>& words, std::vector<std::size_t>* at)
{
    std::size_t pos = 0;
    for (const std::string& w : words) {
        const std::size_t found = s.find(w, pos);
        if (found == std::string_view::npos) return false;
        if (at) at->push_back(found);
        pos = found + w.size();
    }
    return true;
}

// Whether every entry that holds the words of to also holds those of from: from's words come first in to,
// the last of them may have grown.
bool narrows(const std::vector<std::string>& from, const std::vector<std::string>& to)
{
    if (from.size() > to.size()) return false;
    for (std::size_t k = 0; k < from.size(); ++k) {
        const bool last = k + 1 == from.size();
        if (last ? !to[k].starts_with(from[k]) : to[k] != from[k]) return false;
    }
    return true;
}

} // namespace

EntryFilter::EntryFilter(const std::vector<std::string_view>& entries, bool ignoreCase, bool ignoreDiacritics,
                         unsigned codepage)
    : entries_(entries), ignoreCase_(ignoreCase), ignoreDiacritics_(ignoreDiacritics)
{
    // The query's own matcher decides how names compare; its table is the one for bytes.
    const WildcardPattern rules("", ignoreCase, ignoreDiacritics, codepage);
    byCharacters_ = rules.byCharacters();
    std::memcpy(compare_, rules.compareTable(), sizeof compare_);

    Level all;
    all.shown.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        all.shown[i] = static_cast<std::uint32_t>(i);
    levels_.push_back(std::move(all));
}

void EntryFilter::foldInto(std::string_view s, std::string& out, std::vector<std::size_t>* origins) const
{
    auto origin = [&](std::size_t before, std::size_t at) {
        if (origins) origins->insert(origins->end(), out.size() - before, at);
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t before = out.size();
        // An ASCII character that no mark follows is folded by the table, as the matcher does.
        if (!byCharacters_ ||
            (b < 0x80 && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0x80))) {
            out += static_cast<char>(compare_[b]);
            origin(before, i);
            ++i;
            continue;
        }
        if (!origins) {
            // Without origins a run of characters beyond ASCII folds at once, with the ASCII character
            // before it, on which a mark may sit: nothing composes across an ASCII character that no mark
            // follows. Paths repeat such runs, so their foldings are kept.
            std::size_t end = b < 0x80 ? i + 1 : i;
            while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80)
                ++end;
            out += foldedRun(s.substr(i, end - i));
            i = end;
            continue;
        }
        // A character with the marks that sit on it folds as one, so that composed and decomposed
        // spellings agree.
        const std::size_t len = std::max<std::size_t>(clusterAt(s, i).len, 1);
        unicode::fold(s.substr(i, len), {ignoreCase_, ignoreDiacritics_}, units_);
        for (std::uint32_t u : units_)
            appendUnit(out, u & unicode::VALUE);
        origin(before, i);
        i += len;
    }
}

bool EntryFilter::foldSome(std::size_t count)
{
    if (offsets_.empty()) {
        offsets_.reserve(entries_.size() + 1);
        std::size_t bytes = 0;
        for (std::string_view e : entries_)
            bytes += e.size() + 1;
        arena_.reserve(bytes);
    }
    for (; count > 0 && offsets_.size() < entries_.size(); --count) {
        offsets_.push_back(arena_.size());
        foldInto(entries_[offsets_.size() - 1], arena_, nullptr);
        arena_ += '\n';
    }
    if (offsets_.size() == entries_.size()) offsets_.push_back(arena_.size());
    return offsets_.size() <= entries_.size();
}

void EntryFilter::foldEntries()
{
    while (foldSome(entries_.size()))
        ;
}

const std::string& EntryFilter::foldedRun(std::string_view run) const
{
    auto found = runs_.find(run);
    if (found != runs_.end()) return found->second;
    // Bounded: a list of ever new names does not keep them all.
    if (runs_.size() >= 65536) runs_.clear();
    unicode::fold(run, {ignoreCase_, ignoreDiacritics_}, units_);
    std::string folded;
    for (std::uint32_t u : units_)
        appendUnit(folded, u & unicode::VALUE);
    return runs_.emplace(std::string(run), std::move(folded)).first->second;
}

std::string_view EntryFilter::folded(std::size_t i) const
{
    return std::string_view(arena_).substr(offsets_[i], offsets_[i + 1] - offsets_[i] - 1);
}

void EntryFilter::setText(std::string_view text)
{
    Level next;
    next.text = text;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start) {
            next.words.emplace_back();
            foldInto(text.substr(start, i - start), next.words.back(), nullptr);
        }
    }
    // Back to the last text this one extends, whose subset holds every entry that can still match.
    while (levels_.size() > 1 &&
           (!text.starts_with(levels_.back().text) || !narrows(levels_.back().words, next.words)))
        levels_.pop_back();
    const Level& from = levels_.back();
    if (from.text == text) return;
    if (from.words == next.words) {
        next.shown = from.shown;
    } else {
        foldEntries();
        // Room for all at once (untouched pages cost nothing), given back when few are left.
        next.shown.reserve(from.shown.size());
        for (std::uint32_t i : from.shown)
            if (holdsWords(folded(i), next.words, nullptr)) next.shown.push_back(i);
        if (next.shown.size() < next.shown.capacity() / 4) next.shown.shrink_to_fit();
    }
    levels_.push_back(std::move(next));
}

ByteRanges EntryFilter::matchedRanges(std::size_t i) const
{
    ByteRanges ranges;
    const Level& level = levels_.back();
    if (level.words.empty() || i >= entries_.size()) return ranges;
    const std::string_view entry = entries_[i];
    std::string f;
    std::vector<std::size_t> origins;
    foldInto(entry, f, &origins);
    std::vector<std::size_t> at;
    if (!holdsWords(f, level.words, &at)) return ranges;
    for (std::size_t k = 0; k < at.size(); ++k) {
        const std::size_t from = origins[at[k]];
        const std::size_t lastByte = at[k] + level.words[k].size() - 1;
        // The character the last byte came from ends where the next one begins.
        std::size_t to = entry.size();
        for (std::size_t j = lastByte + 1; j < origins.size(); ++j)
            if (origins[j] != origins[lastByte]) {
                to = origins[j];
                break;
            }
        if (!ranges.empty() && ranges.back().second >= from)
            ranges.back().second = std::max(ranges.back().second, to);
        else
            ranges.emplace_back(from, to);
    }
    return ranges;
}
