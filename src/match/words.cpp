#include "match/words.h"

namespace {

// The components of the directory part of path (all but the last component), empty ones left out.
void splitDirectory(std::string_view path, std::vector<std::string_view>& out)
{
    out.clear();
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) return;
    std::string_view dir = path.substr(0, last);
    while (!dir.empty()) {
        const std::size_t slash = dir.find('/');
        const std::string_view component = dir.substr(0, slash);
        if (!component.empty()) out.push_back(component);
        if (slash == std::string_view::npos) break;
        dir.remove_prefix(slash + 1);
    }
}

} // namespace

LeadingWords::LeadingWords(std::span<const std::string> words, bool ignoreCase, bool ignoreDiacritics,
                           unsigned codepage)
{
    for (const std::string& word : words) {
        std::vector<WildcardPattern> parts;
        std::string_view rest = word;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (!part.empty()) {
                std::string pattern(part);
                pattern += '*';
                parts.emplace_back(pattern, ignoreCase, ignoreDiacritics, codepage);
            }
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (!parts.empty()) words_.push_back(std::move(parts));
    }
}

bool LeadingWords::matchPath(std::string_view path) const
{
    if (words_.empty()) return true;
    // Kept between calls: the search asks once per candidate and allocates nothing after the first.
    thread_local std::vector<std::string_view> components;
    splitDirectory(path, components);
    std::size_t from = 0;
    // The earliest place for each word leaves the most room for the words after it.
    for (const std::vector<WildcardPattern>& parts : words_) {
        bool found = false;
        for (; from + parts.size() <= components.size(); ++from) {
            std::size_t k = 0;
            while (k < parts.size() && parts[k].matches(components[from + k]))
                ++k;
            if (k == parts.size()) {
                from += parts.size();
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}
