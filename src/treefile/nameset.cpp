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

// The index is whole when it holds exactly the elements; a size that differs means the array was
// changed directly and the index must be rebuilt.
bool indexCurrent(const nameset& set)
{
    return set.index && set.index->size() == set.array.size();
}

} // namespace

std::size_t FoldedHash::operator()(std::string_view s) const noexcept
{
    // FNV-1a over the folded bytes.
    std::size_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return equalFolded(a, b);
}

std::string asciiFolded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

void addToNamesetArray(std::string_view t, nameset& set)
{
    set.array.emplace_back(t);
    if (set.index) set.index->emplace(t);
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
    if (indexCurrent(set)) {
        // Any one element equal under folding will do: the index counts, it does not point.
        auto it = set.index->find(std::string_view(set.array[position]));
        if (it != set.index->end()) set.index->erase(it);
    }
    set.array.erase(set.array.begin() + static_cast<std::ptrdiff_t>(position));
}

bool inNameset(std::string_view t, const nameset& set)
{
    if (set.array.size() < INDEX_THRESHOLD && !set.index) {
        for (const text& e : set.array)
            if (equalFolded(e, t)) return true;
        return false;
    }
    if (!indexCurrent(set)) {
        set.index = std::make_unique<std::unordered_multiset<std::string, FoldedHash, FoldedEqual>>();
        set.index->reserve(set.array.size() * 2);
        for (const text& e : set.array)
            set.index->emplace(e);
    }
    return set.index->find(t) != set.index->end();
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
