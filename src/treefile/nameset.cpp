#include "treefile/nameset.h"

#include <algorithm>

namespace {

// Below this size a plain scan is as fast as hashing.
constexpr std::size_t INDEX_THRESHOLD = 16;

// The index is whole when it holds exactly the elements; a size that differs means the array was
// changed directly and the index must be rebuilt.
bool indexCurrent(const nameset& set)
{
    return set.index && set.index->count() == set.array.size();
}

// FNV-1a over the bytes.
std::uint32_t pathHash(std::string_view s)
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

} // namespace

void PathIndex::place(std::uint32_t position, std::uint32_t hash)
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].position1 != 0)
        i = (i + 1) & mask;
    slots_[i] = {position + 1, hash};
}

void PathIndex::grow()
{
    std::size_t size = 64;
    while (size < (count_ + 1) * 2)
        size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    for (const Slot& s : old)
        if (s.position1 != 0) place(s.position1 - 1, s.hash);
}

void PathIndex::rebuild(const std::vector<std::string>& array)
{
    slots_.clear();
    count_ = 0;
    while (count_ < array.size())
        addLast(array);
}

void PathIndex::addLast(const std::vector<std::string>& array)
{
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(static_cast<std::uint32_t>(count_), pathHash(array[count_]));
    ++count_;
}

bool PathIndex::contains(std::string_view t, const std::vector<std::string>& array) const
{
    if (slots_.empty()) return false;
    const std::uint32_t hash = pathHash(t);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].position1 != 0; i = (i + 1) & mask) {
        if (slots_[i].hash == hash && array[slots_[i].position1 - 1] == t) return true;
    }
    return false;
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
    if (set.index) {
        if (set.index->count() + 1 == set.array.size())
            set.index->addLast(set.array);
        else
            set.index.reset();
    }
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
    // The elements behind it move: the index is made anew when it is next needed.
    set.index.reset();
    set.array.erase(set.array.begin() + static_cast<std::ptrdiff_t>(position));
}

bool inNameset(std::string_view t, const nameset& set)
{
    if (set.array.size() < INDEX_THRESHOLD && !set.index) {
        for (const text& e : set.array)
            if (e == t) return true;
        return false;
    }
    if (!indexCurrent(set)) {
        set.index = std::make_unique<PathIndex>();
        set.index->rebuild(set.array);
    }
    return set.index->contains(t, set.array);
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
    set.index.reset();
}
