#include "treefile/pathlist.h"

#include "sys/memory.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <cstring>

namespace {

// Below this size a plain scan is as fast as hashing.
constexpr std::size_t INDEX_THRESHOLD = 16;

// The index is whole when it holds exactly the elements; a size that differs means the array was
// changed directly and the index must be rebuilt.
bool indexCurrent(const PathList& set)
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

void PathList::add(std::string_view t)
{
    array.emplace_back(t);
    if (index) {
        if (index->count() + 1 == array.size())
            index->addLast(array);
        else
            index.reset();
    }
}

const std::string* PathList::elementAt(std::size_t position) const
{
    return position < array.size() ? &array[position] : nullptr;
}

void PathList::removeAt(std::size_t position)
{
    if (position >= array.size()) return;
    // The elements behind it move: the index is made anew when it is next needed.
    index.reset();
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(position));
}

bool PathList::contains(std::string_view t) const
{
    if (array.size() < INDEX_THRESHOLD && !index) {
        for (const std::string& e : array)
            if (e == t) return true;
        return false;
    }
    if (!indexCurrent(*this)) {
        index = std::make_unique<PathIndex>();
        index->rebuild(array);
    }
    return index->contains(t, array);
}

long PathList::indexOf(std::string_view t) const
{
    for (std::size_t i = 0; i < array.size(); ++i)
        if (array[i] == t) return static_cast<long>(i);
    return -1;
}

void PathList::sort()
{
    // std::string compares bytes as unsigned char, which is the order wanted here.
    std::sort(array.begin(), array.end());
    index.reset();
}

void MatchList::push(std::size_t source, std::size_t offset, std::string_view path)
{
    entries_.push_back(std::uint64_t{source} << (LENGTH_BITS + OFFSET_BITS) |
                       std::uint64_t{offset} << LENGTH_BITS | path.size());
    sorted_ = entries_.size() < 2 || (sorted_ && view(entries_[entries_.size() - 2]) < path);
    arranged_ = false;
}

void MatchList::add(std::string_view path)
{
    static_assert(QOP_MAXPATH <= (std::size_t{1} << LENGTH_BITS), "a path's length must fit its word");
    path = cstrView(path.substr(0, QOP_MAXPATH - 1));
    if (chunkSize_ == 0 || chunkSize_ - used_ < path.size()) {
        // Each chunk as big as all before it: few sources however much is copied. Not zeroed: only
        // the pages that receive paths are ever touched.
        chunkSize_ = std::max(MIN_CHUNK, copied_);
        std::shared_ptr<char[]> chunk(new char[chunkSize_]);
        chunk_ = bases_.size();
        bases_.push_back(chunk.get());
        owners_.push_back(std::move(chunk));
        copied_ += chunkSize_;
        used_ = 0;
        populated_ = 0;
    }
    char* at = const_cast<char*>(bases_[chunk_]) + used_;
    if (used_ + path.size() > populated_) {
        const std::size_t from = populated_;
        populated_ = std::min(chunkSize_, populated_ + POPULATE);
        prefault(const_cast<char*>(bases_[chunk_]) + from, populated_ - from);
    }
    if (!path.empty()) std::memcpy(at, path.data(), path.size());
    push(chunk_, used_, {at, path.size()});
    used_ += path.size();
}

void MatchList::addShared(std::string_view path, const std::shared_ptr<const void>& owner)
{
    path = path.substr(0, QOP_MAXPATH - 1);
    const auto* base = static_cast<const char*>(owner.get());
    const auto offset = static_cast<std::size_t>(path.data() - base);
    if (shared_ >= owners_.size() || owners_[shared_] != owner) {
        // Far beyond any tree file: a source that the word cannot point at is copied. Some sources
        // stay free for the chunks.
        if (offset >> OFFSET_BITS || bases_.size() + 64 >= (std::size_t{1} << SOURCE_BITS)) return add(path);
        shared_ = bases_.size();
        bases_.push_back(base);
        owners_.push_back(owner);
    }
    if (offset >> OFFSET_BITS) return add(path);
    push(shared_, offset, path);
}

void MatchList::rollback(Mark m)
{
    if (m.size >= entries_.size()) return;
    entries_.resize(m.size);
    sorted_ = m.sorted;
}

namespace {

// Sorts by key, low and high being the least and the greatest key: a byte-wise radix sort that starts
// at the first byte in which they differ, since every key of the range agrees above it. Each pass
// deals the elements out to spare (room for as many) in order and copies them back: the passes read
// and write in sequence, and every bucket keeps its elements in the order they came, which for a
// match list is the order of the file. So the next round of keys, too, reads the paths in the order
// they lie in memory.
template <typename Keyed>
void sortKeys(Keyed* first, Keyed* last, std::uint64_t low, std::uint64_t high, Keyed* spare)
{
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < 64) {
        std::sort(first, last, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        return;
    }
    const int shift = (63 - __builtin_clzll(low ^ high)) / 8 * 8;
    std::size_t start[257] = {};
    for (Keyed* k = first; k < last; ++k)
        ++start[((k->key >> shift) & 0xff) + 1];
    for (int b = 1; b < 257; ++b)
        start[b] += start[b - 1];
    std::size_t next[256];
    std::copy(start, start + 256, next);
    for (Keyed* k = first; k < last; ++k)
        spare[next[(k->key >> shift) & 0xff]++] = *k;
    std::copy(spare, spare + n, first);
    for (int b = 0; b < 256; ++b) {
        Keyed* from = first + start[b];
        Keyed* to = first + start[b + 1];
        if (to - from < 2) continue;
        std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
        for (Keyed* k = from; k < to; ++k) {
            lo = std::min(lo, k->key);
            hi = std::max(hi, k->key);
        }
        if (lo != hi) sortKeys(from, to, lo, hi, spare);
    }
}

// Length of the common beginning of a and b, both known to agree before from, but no more than limit
// (at most the size of either): eight bytes at a time.
std::size_t agreeing(std::string_view a, std::string_view b, std::size_t from, std::size_t limit)
{
    std::size_t i = from;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
    }
#endif
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

// Paths in a match list share long beginnings (/home/user/src/project/...), over which comparison sorts
// compare again and again, each time reading both paths from wherever they lie. This sort reads eight
// bytes of each path at a time into an array next to its word, sorts that array by those bytes and goes
// on eight bytes further only within runs that are still equal. Paths hold no NUL, so a zero byte in
// the eight marks the end of a path, and a run of equal paths ends there: duplicates fall together, and
// all but the first of them are marked so that no path need be read again to find them.
// The paths lie scattered over a tree file of many megabytes: each is asked for ahead of its turn, so
// that the memory fetches overlap instead of coming one after another.
void MatchList::keySort(Keyed* first, Keyed* last, std::size_t depth, Keyed* spare)
{
    constexpr std::ptrdiff_t AHEAD = 64;
    auto markDuplicates = [](Keyed* from, Keyed* to) {
        for (Keyed* k = from + 1; k < to; ++k)
            k->entry = DUPLICATE;
    };
    for (;;) {
        if (last - first < 2) return;
        std::uint64_t low = ~std::uint64_t{0}, high = 0;
        for (Keyed* k = first; k < last; ++k) {
            if (last - k > AHEAD) __builtin_prefetch(view(k[AHEAD].entry).data() + depth);
            const std::string_view s = view(k->entry);
            std::uint64_t key = 0;
            if (depth + 8 <= s.size()) {
                std::memcpy(&key, s.data() + depth, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                key = __builtin_bswap64(key);
#endif
            } else {
                for (std::size_t i = 0; i < 8; ++i)
                    key = key << 8 | (depth + i < s.size() ? static_cast<unsigned char>(s[depth + i]) : 0u);
            }
            k->key = key;
            low = std::min(low, key);
            high = std::max(high, key);
        }
        if (low == high) {
            // One run: it continues unless its paths end here, and all of it as far as its paths agree.
            if ((low & 0xff) == 0) return markDuplicates(first, last);
            const std::string_view head = view(first->entry);
            std::size_t common = head.size();
            for (Keyed* k = first + 1; k < last && common > depth + 8; ++k) {
                if (last - k > AHEAD) __builtin_prefetch(view(k[AHEAD].entry).data() + depth + 8);
                const std::string_view t = view(k->entry);
                common = agreeing(head, t, depth + 8, std::min(common, t.size()));
            }
            depth = std::max(depth + 8, common);
            continue;
        }
        sortKeys(first, last, low, high, spare);
        Keyed* run = first;
        for (Keyed* k = first + 1; k <= last; ++k) {
            if (k < last && k->key == run->key) continue;
            if (k - run > 1) {
                if ((run->key & 0xff) != 0)
                    keySort(run, k, depth + 8, spare);
                else
                    markDuplicates(run, k);
            }
            run = k;
        }
        return;
    }
}

// A scan writes each directory's subdirectories in name order with every subtree right behind its root,
// which is byte order but for a name that another extends by a byte below '/' (lib, lib-12, lib.5: the
// subtree of lib comes before lib-12). So the matches of a scan-ordered file mostly arrive in order:
// those that do stay where they are, the few that do not (stragglers) are sorted on their own and merged
// back. False, with the list as it was, when they are too many for that to pay.
bool MatchList::mergeStragglers()
{
    const std::size_t count = entries_.size();
    const std::size_t most = count / 8;
    std::size_t stragglers = 0, last = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (view(entries_[i]) > view(entries_[last]))
            last = i;
        else if (++stragglers > most)
            return false;
    }
    // The words in order to the front, the stragglers behind them, sorted and each once.
    const auto keyed = std::make_unique_for_overwrite<Keyed[]>(stragglers);
    std::size_t kept = 1, taken = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint64_t e = entries_[i];
        if (view(e) > view(entries_[kept - 1]))
            entries_[kept++] = e;
        else
            keyed[taken++].entry = e;
    }
    keySort(keyed.get(), keyed.get() + taken, 0, std::make_unique_for_overwrite<Keyed[]>(taken).get());
    std::size_t extra = 0;
    for (std::size_t i = 0; i < taken; ++i)
        if (keyed[i].entry != DUPLICATE) keyed[extra++].entry = keyed[i].entry;
    // Merged from the back, so that neither side is overwritten before it is read; a path on both sides
    // is kept once, which can leave a gap at the front.
    entries_.resize(kept + extra);
    std::size_t a = kept, b = extra, out = kept + extra;
    while (b > 0) {
        if (a == 0) {
            entries_[--out] = keyed[--b].entry;
            continue;
        }
        const int order = view(entries_[a - 1]).compare(view(keyed[b - 1].entry));
        if (order > 0)
            entries_[--out] = entries_[--a];
        else {
            entries_[--out] = keyed[--b].entry;
            if (order == 0) --a;
        }
    }
    if (out > a) {
        std::move(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end(),
                  entries_.begin() + static_cast<std::ptrdiff_t>(a));
        entries_.resize(entries_.size() - (out - a));
    }
    return true;
}

void MatchList::sortUnique()
{
    if (sorted_ || arranged_) return;
    if (entries_.size() > 1 && mergeStragglers()) {
        sorted_ = true;
        return;
    }
    // Not zeroed: every element is written before it is read.
    const std::size_t count = entries_.size();
    const auto keyed = std::make_unique_for_overwrite<Keyed[]>(count);
    for (std::size_t i = 0; i < count; ++i)
        keyed[i].entry = entries_[i];
    // The words live in keyed while it is sorted: a list of a million matches need not hold both.
    std::vector<std::uint64_t>().swap(entries_);
    keySort(keyed.get(), keyed.get() + count, 0, std::make_unique_for_overwrite<Keyed[]>(count).get());
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
        n += keyed[i].entry != DUPLICATE;
    entries_.reserve(n);
    for (std::size_t i = 0; i < count; ++i)
        if (keyed[i].entry != DUPLICATE) entries_.push_back(keyed[i].entry);
    sorted_ = true;
}

void MatchList::moveToFront(const std::vector<std::uint32_t>& positions)
{
    if (positions.empty()) return;
    std::vector<std::uint64_t> front;
    front.reserve(positions.size());
    for (std::uint32_t position : positions)
        front.push_back(entries_[position]);
    // The others slide to the back, the last first, leaving room for the few at the front: no copy of a
    // list that may hold a million matches.
    std::vector<std::uint32_t> taken = positions;
    std::sort(taken.begin(), taken.end());
    std::size_t to = entries_.size();
    auto next = taken.rbegin();
    for (std::size_t from = entries_.size(); from-- > 0;) {
        if (next != taken.rend() && *next == from) {
            ++next;
            continue;
        }
        entries_[--to] = entries_[from];
    }
    std::copy(front.begin(), front.end(), entries_.begin());
    sorted_ = false;
    arranged_ = true;
}

void MatchList::rotate(std::size_t first, std::size_t middle, std::size_t last)
{
    if (first == middle || middle == last) return;
    std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                entries_.begin() + static_cast<std::ptrdiff_t>(middle),
                entries_.begin() + static_cast<std::ptrdiff_t>(last));
    sorted_ = false;
    arranged_ = true;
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

void MatchList::indexesOf(const std::vector<std::string_view>& paths, std::vector<long>& positions) const
{
    positions.assign(paths.size(), -1);
    const std::size_t n = entries_.size();
    if (!sorted_ || n == 0) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            positions[i] = indexOf(paths[i]);
        return;
    }
    constexpr std::size_t BATCH = 32;
    std::size_t base[BATCH];
    for (std::size_t first = 0; first < paths.size(); first += BATCH) {
        const std::size_t count = std::min(BATCH, paths.size() - first);
        std::fill(base, base + count, 0);
        // Each bisection of the batch halves the same length at each step; the first match not below
        // its path lies in [base, base + length].
        for (std::size_t length = n; length > 1;) {
            const std::size_t half = length / 2;
            for (std::size_t j = 0; j < count; ++j)
                __builtin_prefetch(view(entries_[base[j] + half]).data());
            for (std::size_t j = 0; j < count; ++j)
                if (view(entries_[base[j] + half]) < paths[first + j]) base[j] += half;
            length -= half;
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t at = base[j] + (view(entries_[base[j]]) < paths[first + j] ? 1 : 0);
            if (at < n && view(entries_[at]) == paths[first + j])
                positions[first + j] = static_cast<long>(at);
        }
    }
}

std::size_t MatchList::bytesUsed() const
{
    return copied_ + entries_.capacity() * sizeof(std::uint64_t);
}
