// The list of paths that every list file is read into and every match list is collected in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Positions of a list's elements hashed by their bytes: open addressing over (hash, position) pairs, so an
// element is stored once, in the list, and a lookup allocates nothing.
class PathIndex
{
  public:
    // Number of elements indexed: positions 0 to count() - 1.
    std::size_t count() const { return count_; }
    void rebuild(const std::vector<std::string>& array);
    // Indexes array[count()], the element just appended.
    void addLast(const std::vector<std::string>& array);
    bool contains(std::string_view t, const std::vector<std::string>& array) const;

  private:
    struct Slot
    {
        std::uint32_t position1 = 0; // position + 1; 0 marks an empty slot
        std::uint32_t hash = 0;
    };
    void grow();
    void place(std::uint32_t position, std::uint32_t hash);
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// A list of paths. Membership tests (contains) compare bytes; big lists keep a hash index of their
// elements so that collecting hundreds of thousands of matches stays linear. Change the
// elements through the operations below: the index follows them (and notices when the array has been
// resized behind its back, but not an element rewritten in place).
struct PathList
{
    std::vector<std::string> array;

    PathList() = default;
    PathList(const PathList& other) : array(other.array) {}
    PathList& operator=(const PathList& other)
    {
        array = other.array;
        index.reset();
        return *this;
    }
    PathList(PathList&&) = default;
    PathList& operator=(PathList&&) = default;

    std::size_t size() const { return array.size(); }
    bool empty() const { return array.empty(); }
    void add(std::string_view t);
    // The element at position, or null beyond the end.
    const std::string* elementAt(std::size_t position) const;
    void removeAt(std::size_t position);
    // Any element equal to t byte for byte. On Linux two paths name the same directory only when their
    // bytes are equal, so this is the duplicate test: case and normal form never merge two directories.
    bool contains(std::string_view t) const;
    // Position of the first element equal to t byte for byte; -1 when none.
    long indexOf(std::string_view t) const;
    // Ascending byte-wise order (unsigned bytes; a path before every longer path it begins).
    void sort();

    // Internal: built on demand for membership tests, dropped when elements move.
    mutable std::unique_ptr<PathIndex> index;
};

// The matches of one search: hundreds of thousands of paths, so none is a string of its own. Each match
// is one 64-bit word (source, offset, length) that points at its bytes where they lie: in the mapped tree
// file they were found in, or, for a path made up on the way, in large chunks the list copies it to.
// Sorting moves the words and compares the bytes in place. Duplicates are dropped by sortUnique(),
// where equal paths stand side by side: a search adds every match it finds and the list is made unique
// once, at the end, instead of being probed once per match.
class MatchList
{
  public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view operator[](std::size_t i) const { return view(entries_[i]); }
    // Appends a copy of path (up to a NUL, and at most QOP_MAXPATH - 1 bytes).
    void add(std::string_view path);
    // Appends path, which holds no NUL (and is cut as by add), without copying it: its bytes lie in
    // memory that begins at owner.get() and that owner keeps, unchanged, for as long as the list holds it.
    void addShared(std::string_view path, const std::shared_ptr<const void>& owner);
    // Ascending byte-wise order (as PathList::sort), each path once. Cheap when nothing was added since.
    void sortUnique();
    // On a list made unique by sortUnique(): puts the matches at positions (each once, in the order given)
    // first and the others after them in their order, in place; sortUnique() then keeps that order until
    // a match is added.
    void moveToFront(const std::vector<std::uint32_t>& positions);
    // Moves the matches in [middle, last) before those in [first, middle), each part in its order.
    void rotate(std::size_t first, std::size_t middle, std::size_t last);
    // Position of path (byte for byte); -1 when absent. In a sorted list by bisection.
    long indexOf(std::string_view path) const;
    // indexOf for each of paths, into positions. In a sorted list the bisections go side by side, so
    // that the bytes each compares next are being fetched while the others compare theirs: looking up a
    // history of ten thousand directories among a hundred thousand matches waits on memory once a step
    // instead of once a comparison.
    void indexesOf(const std::vector<std::string_view>& paths, std::vector<long>& positions) const;
    // Bytes held by the matches' words and copies, for the figures of the benchmarks.
    std::size_t bytesUsed() const;

    // A point to come back to: rollback() drops every match added after mark() (with no sortUnique()
    // in between).
    struct Mark
    {
        std::size_t size;
        bool sorted;
    };
    Mark mark() const { return {entries_.size(), sorted_}; }
    void rollback(Mark m);

  private:
    // A path of up to 4095 bytes, in a tree file of up to a terabyte, from one of 4096 sources.
    static constexpr unsigned LENGTH_BITS = 12, OFFSET_BITS = 40, SOURCE_BITS = 12;
    static constexpr std::size_t MIN_CHUNK = std::size_t{1} << 20;
    // The pages of a chunk are asked for this many bytes at a time, ahead of the copies.
    static constexpr std::size_t POPULATE = std::size_t{1} << 18;
    // No word points at the last source, which addShared() leaves free: this one marks a duplicate.
    static constexpr std::uint64_t DUPLICATE = ~std::uint64_t{0};
    struct Keyed
    {
        std::uint64_t key; // eight bytes of the path from the depth being sorted, big-endian
        std::uint64_t entry;
    };
    // spare: room for last - first elements, which the sort may overwrite.
    void keySort(Keyed* first, Keyed* last, std::size_t depth, Keyed* spare);
    bool mergeStragglers();
    std::string_view view(std::uint64_t e) const
    {
        const std::size_t length = e & ((std::uint64_t{1} << LENGTH_BITS) - 1);
        const std::size_t offset = (e >> LENGTH_BITS) & ((std::uint64_t{1} << OFFSET_BITS) - 1);
        return {bases_[e >> (LENGTH_BITS + OFFSET_BITS)] + offset, length};
    }
    void push(std::size_t source, std::size_t offset, std::string_view path);
    std::vector<std::uint64_t> entries_;
    // Where each source's bytes begin, and what keeps them.
    std::vector<const char*> bases_;
    std::vector<std::shared_ptr<const void>> owners_;
    std::size_t chunk_ = 0, chunkSize_ = 0, used_ = 0; // the chunk copies go to (a source)
    std::size_t copied_ = 0;                           // bytes of all chunks
    std::size_t populated_ = 0;                        // bytes of the chunk prefaulted
    std::size_t shared_ = 0;                           // the source addShared() used last
    bool sorted_ = true;
    bool arranged_ = false;
};
