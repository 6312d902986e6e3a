#include "match/patternlist.h"

PatternList::PatternList(const std::vector<std::string>& entries)
{
    whole_.reserve(entries.size());
    below_.reserve(entries.size());
    std::string below;
    for (const std::string& entry : entries) {
        whole_.emplace_back(entry, true, false);
        below.assign(entry);
        below += "/*";
        below_.emplace_back(below, true, false);
    }
}

long PatternList::coveringIndex(std::string_view path) const
{
    // The earliest entry wins: with "/a" before "/a/b", the path "/a/b" gives 0.
    for (std::size_t i = 0; i < whole_.size(); ++i)
        if (whole_[i].matches(path) || below_[i].matches(path)) return static_cast<long>(i);
    return -1;
}

bool PatternList::matchesAny(std::string_view path) const
{
    for (const WildcardPattern& pattern : whole_)
        if (pattern.matches(path)) return true;
    return false;
}
