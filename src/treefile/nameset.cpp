#include "treefile/nameset.h"

#include "sys/pathbuf.h"

#include <algorithm>
#include <cstring>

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

void MatchList::add(std::string_view path)
{
    static_assert(QOP_MAXPATH < CHUNK, "a path must fit a chunk");
    path = path.substr(0, QOP_MAXPATH - 1);
    if (chunks_.empty() || CHUNK - used_ < path.size()) {
        // Not zeroed: only the pages that receive paths are ever touched.
        chunks_.emplace_back(new char[CHUNK]);
        used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    if (!path.empty()) std::memcpy(at, path.data(), path.size());
    const std::uint64_t chunk = chunks_.size() - 1;
    entries_.push_back(chunk << (LENGTH_BITS + POSITION_BITS) | std::uint64_t{used_} << LENGTH_BITS |
                       path.size());
    used_ += path.size();
    sorted_ = entries_.size() < 2 || (sorted_ && view(entries_[entries_.size() - 2]) < path);
}

// Paths in a match list share long beginnings (/home/user/src/project/...), over which comparison sorts
// compare again and again. This sort skips what all the paths of a range have in common and then
// distributes them by the one byte that follows, in file order within each bucket.
void MatchList::radixSort(std::uint64_t* first, std::uint64_t* last, std::uint64_t* spare, std::size_t depth)
{
    for (;;) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        if (n < 2) return;
        if (n < 24) {
            // string_view compares bytes as unsigned char, a shorter text before every longer one it begins.
            std::sort(first, last, [this, depth](std::uint64_t a, std::uint64_t b) {
                return view(a).substr(depth) < view(b).substr(depth);
            });
            return;
        }
        const std::string_view head = view(*first).substr(depth);
        std::size_t common = head.size();
        for (std::uint64_t* e = first + 1; e < last && common > 0; ++e) {
            const std::string_view s = view(*e).substr(depth);
            std::size_t k = 0;
            const std::size_t limit = std::min(common, s.size());
            while (k + 8 <= limit) {
                std::uint64_t a, b;
                std::memcpy(&a, s.data() + k, 8);
                std::memcpy(&b, head.data() + k, 8);
                if (a != b) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                    k += static_cast<std::size_t>(__builtin_ctzll(a ^ b)) / 8;
#else
                    k += static_cast<std::size_t>(__builtin_clzll(a ^ b)) / 8;
#endif
                    break;
                }
                k += 8;
            }
            if (k + 8 > limit)
                while (k < limit && s[k] == head[k])
                    ++k;
            common = k;
        }
        depth += common;
        // Bucket 0 holds the paths that end here: all equal. Bucket b + 1 those with byte b next.
        std::size_t count[258] = {};
        auto key = [this, depth](std::uint64_t e) {
            const std::string_view s = view(e);
            return depth < s.size() ? static_cast<unsigned char>(s[depth]) + 1u : 0u;
        };
        for (std::uint64_t* e = first; e < last; ++e)
            ++count[key(*e) + 1];
        for (int b = 1; b < 258; ++b)
            count[b] += count[b - 1];
        std::size_t start[258]; // bucket k is [start[k], start[k + 1])
        std::copy(count, count + 258, start);
        for (std::uint64_t* e = first; e < last; ++e)
            spare[count[key(*e)]++] = *e;
        std::copy(spare, spare + n, first);
        // The largest bucket is sorted in this loop, the others by recursion, so that the depth of
        // recursion stays small.
        int largest = 1;
        for (int b = 2; b < 257; ++b)
            if (start[b + 1] - start[b] > start[largest + 1] - start[largest]) largest = b;
        for (int b = 1; b < 257; ++b)
            if (b != largest && start[b + 1] - start[b] > 1)
                radixSort(first + start[b], first + start[b + 1], spare, depth + 1);
        last = first + start[largest + 1];
        first += start[largest];
        ++depth;
    }
}

void MatchList::sortUnique()
{
    if (sorted_) return;
    std::vector<std::uint64_t> spare(entries_.size());
    radixSort(entries_.data(), entries_.data() + entries_.size(), spare.data(), 0);
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [this](std::uint64_t a, std::uint64_t b) { return view(a) == view(b); }),
                   entries_.end());
    sorted_ = true;
}

long MatchList::indexOf(std::string_view path) const
{
    if (sorted_) {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [this](std::uint64_t e, std::string_view p) { return view(e) < p; });
        return it != entries_.end() && view(*it) == path ? static_cast<long>(it - entries_.begin()) : -1;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (view(entries_[i]) == path) return static_cast<long>(i);
    return -1;
}

std::size_t MatchList::bytesUsed() const
{
    return chunks_.size() * CHUNK + entries_.capacity() * sizeof(std::uint64_t);
}
