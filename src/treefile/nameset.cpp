#include "treefile/nameset.h"

#include <algorithm>

namespace {

// Below this size a plain scan is as fast as hashing.
constexpr std::size_t INDEX_THRESHOLD = 16;

bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace

std::string asciiFolded(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

void addToNamesetArray(std::string_view t, nameset& set)
{
    set.array.emplace_back(t);
    if (set.index) set.index->insert(asciiFolded(t));
}

std::size_t getSizeOfNamesetArray(const nameset& set)
{
    return set.array.size();
}

const text* elementAtNamesetArray(std::size_t position, const nameset& set)
{
    return position < set.array.size() ? &set.array[position] : nullptr;
}

bool isEmptyNamesetArray(const nameset& set)
{
    return set.array.empty();
}

void removeFromNamesetArray(std::size_t position, nameset& set)
{
    if (position >= set.array.size()) return;
    set.array.erase(set.array.begin() + static_cast<std::ptrdiff_t>(position));
    set.index.reset();
}

bool inNameset(std::string_view t, const nameset& set)
{
    if (set.array.size() < INDEX_THRESHOLD && !set.index) {
        for (const text& e : set.array)
            if (equalFolded(e, t)) return true;
        return false;
    }
    if (!set.index) {
        set.index = std::make_unique<std::unordered_set<std::string>>();
        set.index->reserve(set.array.size() * 2);
        for (const text& e : set.array) set.index->insert(asciiFolded(e));
    }
    return set.index->count(asciiFolded(t)) != 0;
}

long indexInNameset(std::string_view t, const nameset& set)
{
    for (std::size_t i = 0; i < set.array.size(); ++i)
        if (set.array[i] == t) return static_cast<long>(i);
    return -1;
}

void sortNameset(nameset& set)
{
    // std::string compares bytes as unsigned char, which is the order wanted here.
    std::sort(set.array.begin(), set.array.end());
}
