/*
 * Sorts exclude entries into path patterns and directory names, then answers lookups against both.
 * Plain names go to a hash set guarded by their lengths, the rest to patterns tried one by one.
 */
#include "match/excludelist.h"

#include "match/wildcard.h"

NameSet::NameSet(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        add(name);
}

void NameSet::add(std::string_view name)
{
    if (name.find_first_of("*?[\\") != std::string_view::npos) {
        patterns_.emplace_back(name, false, false);
        return;
    }
    // The bound comes before set(), which throws for a position of 256 or more.
    if (name.empty() || name.size() >= lengths_.size()) return;
    literal_.emplace(name);
    lengths_.set(name.size());
}

bool NameSet::holdsByPattern(std::string_view name) const
{
    for (const WildcardPattern& pattern : patterns_)
        if (pattern.matches(name)) return true;
    return false;
}

namespace {

std::vector<std::string> pathEntries(const std::vector<std::string>& entries)
{
    std::vector<std::string> paths;
    for (const std::string& entry : entries)
        if (!isNameEntry(entry)) paths.push_back(entry);
    return paths;
}

} // namespace

ExcludeList::ExcludeList(const std::vector<std::string>& entries) : paths_(pathEntries(entries))
{
    for (const std::string& entry : entries)
        if (isNameEntry(entry)) names_.add(entry);
}

bool ExcludeList::covers(std::string_view path) const
{
    if (excludesPath(path)) return true;
    if (names_.empty()) return false;
    // Tries components from the left: "a/.git/b" tests a, then .git, and stops there if that is
    // listed.
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (names_.holds(path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}
