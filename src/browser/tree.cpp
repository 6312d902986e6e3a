#include "browser/tree.h"

#include "sys/linereader.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// Names are kept in chunks of at most this size, each as a 32-bit length and the bytes; a name's
// reference is its chunk and its offset in it. The first chunks are small and each doubles the last, so
// that a small tree does not pay for a big chunk (a few of the 4096 chunk numbers go to them).
constexpr unsigned NAME_OFFSET_BITS = 20;
constexpr std::size_t NAME_CHUNK = std::size_t{1} << NAME_OFFSET_BITS;
constexpr std::size_t FIRST_NAME_CHUNK = 4096;

// Families of at least this many subdirs get an array by position when one is asked for by position.
constexpr uint32_t FAMILY_ARRAY_FROM = 32;

// Calls f(component) for every non-empty piece of path between '/' separators; stops early when f
// returns false.
template <typename F> void forEachComponent(std::string_view path, F f)
{
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        if (!f(path.substr(i, end - i))) return;
        i = end;
    }
}

// The first block of the tree released last, kept for the next tree: trees built one after another
// then map, cut and unmap no block each (in a virtual machine every unmapping interrupts the other
// processors). What it holds is never read: every node is written when it is made. A tree's further
// blocks are unmapped as before, so that at most one block's touched pages outlive their tree.
std::atomic<DirNode*> spareBlock{nullptr};

// A block of BLOCK_BYTES at a BLOCK_BYTES boundary, so that a node's block follows from its address.
DirNode* newBlock(bool huge)
{
    if (!huge)
        if (DirNode* spare = spareBlock.exchange(nullptr)) return spare;
    const std::size_t len = 2 * DirTree::BLOCK_BYTES;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fatalAllocation("dirnodeNew()");
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t block = (start + DirTree::BLOCK_BYTES - 1) & ~(DirTree::BLOCK_BYTES - 1);
    if (block > start) munmap(p, block - start);
    const uintptr_t tail = block + DirTree::BLOCK_BYTES;
    if (start + len > tail) munmap(reinterpret_cast<void*>(tail), start + len - tail);
    // One huge page instead of 512 small ones where the system allows it; a small tree (one block)
    // touches a few small pages only.
    if (huge) madvise(reinterpret_cast<void*>(block), DirTree::BLOCK_BYTES, MADV_HUGEPAGE);
    return reinterpret_cast<DirNode*>(block);
}

// The number of leading bytes that a and b have in common, eight at a time.
std::size_t commonPrefix(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// A slot of the child table: the child's position in its low bits and a few bits of the hash above
// them, so that a probe reads a node only when those bits agree.
constexpr unsigned CHILD_INDEX_BITS = 26;
constexpr uint32_t CHILD_INDEX_MASK = (1u << CHILD_INDEX_BITS) - 1;

struct ChildHash
{
    std::size_t slot; // where probing starts
    uint32_t tag;     // the bits kept in the slot above the position
};

// The table's size need not be a power of two (it grows by half), so the start is scaled, not masked.
ChildHash childHash(uint32_t parent, uint32_t nameRef, std::size_t size)
{
    // Positions and name references both come in steady steps: a full mix keeps them from lining up
    // in runs of neighbouring slots.
    uint64_t h = static_cast<uint64_t>(parent) << 32 | nameRef;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    return {static_cast<std::size_t>(((h >> 32) * size) >> 32), static_cast<uint32_t>(h) & ~CHILD_INDEX_MASK};
}

} // namespace

DirTree::DirTree()
{
    blocks_.reserve(16);
    // The empty name at reference 0: no real name has that reference.
    nameChunks_.push_back(std::make_unique_for_overwrite<char[]>(FIRST_NAME_CHUNK));
    nameChunkSize_ = FIRST_NAME_CHUNK;
    const uint32_t none = 0;
    std::memcpy(nameChunks_.back().get(), &none, sizeof none);
    nameUsed_ = sizeof none;
    newNode(internName("/"), 0);
}

DirTree::~DirTree()
{
    for (DirNode* block : blocks_) {
        DirNode* none = nullptr;
        if (block == blocks_.front() && spareBlock.compare_exchange_strong(none, block)) continue;
        munmap(block, BLOCK_BYTES);
    }
}

std::string_view DirTree::nameAt(uint32_t ref) const
{
    const char* p = nameChunks_[ref >> NAME_OFFSET_BITS].get() + (ref & (NAME_CHUNK - 1));
    uint32_t len;
    std::memcpy(&len, p, sizeof len);
    return {p + sizeof len, len};
}

std::size_t DirTree::bytesUsed() const
{
    return std::size_t{count_ - 1} * sizeof(DirNode) + nameBytesBefore_ + nameUsed_ +
           (nameSlots_.capacity() + childSlots_.size()) * sizeof(uint32_t);
}

DirNode* DirTree::newNode(uint32_t nameRef, uint32_t parent)
{
    if ((count_ & SLOT_MASK) == 0 || blocks_.empty()) {
        try {
            blocks_.push_back(nullptr);
        } catch (const std::bad_alloc&) {
            fatalAllocation("dirnodeNew()");
        }
        blocks_.back() = newBlock(blocks_.size() > 1);
        new (blocks_.back()) DirBlockHeader{this, static_cast<uint32_t>(blocks_.size() - 1)};
        count_ = static_cast<uint32_t>(blocks_.size() - 1) << SLOT_BITS | 1;
    }
    // The child table keeps positions in 26 bits: 67 million directories.
    if (count_ > CHILD_INDEX_MASK) fatalAllocation("dirnodeNew()");
    DirNode* n = new (at(count_)) DirNode;
    ++count_;
    n->name_ = nameRef;
    n->x_ = n->y_ = 0;
    n->parent_ = parent;
    n->first_ = n->prev_ = n->next_ = 0;
    n->size_ = 0;
    n->loose_ = 0;
    n->fold_ = 0;
    return n;
}

uint32_t DirTree::findName(std::string_view name) const
{
    if (nameSlots_.empty()) return 0;
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>()(name) & mask; nameSlots_[i]; i = (i + 1) & mask)
        if (nameAt(nameSlots_[i]) == name) return nameSlots_[i];
    return 0;
}

void DirTree::growNames()
{
    std::vector<uint32_t> old(std::max<std::size_t>(256, nameSlots_.size() * 2));
    old.swap(nameSlots_);
    const std::size_t mask = nameSlots_.size() - 1;
    for (uint32_t ref : old) {
        if (!ref) continue;
        std::size_t i = std::hash<std::string_view>()(nameAt(ref)) & mask;
        while (nameSlots_[i])
            i = (i + 1) & mask;
        nameSlots_[i] = ref;
    }
}

uint32_t DirTree::internName(std::string_view name)
{
    if (uint32_t ref = findName(name)) return ref;
    try {
        if ((names_ + 1) * 2 > nameSlots_.size()) growNames();
        if (nameUsed_ + sizeof(uint32_t) + name.size() > nameChunkSize_) {
            if (nameChunks_.size() >> (32 - NAME_OFFSET_BITS)) fatalAllocation("textNew()");
            // A name longer than a chunk gets one of its own, which it fills.
            const std::size_t size =
                std::max(std::min(2 * nameChunkSize_, NAME_CHUNK), sizeof(uint32_t) + name.size());
            nameChunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            nameBytesBefore_ += nameChunkSize_;
            nameChunkSize_ = size;
            nameUsed_ = 0;
        }
    } catch (const std::bad_alloc&) {
        fatalAllocation("textNew()");
    }
    const uint32_t ref = static_cast<uint32_t>((nameChunks_.size() - 1) << NAME_OFFSET_BITS | nameUsed_);
    char* p = nameChunks_.back().get() + nameUsed_;
    const auto len = static_cast<uint32_t>(name.size());
    std::memcpy(p, &len, sizeof len);
    std::memcpy(p + sizeof len, name.data(), name.size());
    nameUsed_ += sizeof len + name.size();
    const std::size_t mask = nameSlots_.size() - 1;
    std::size_t i = std::hash<std::string_view>()(name) & mask;
    while (nameSlots_[i])
        i = (i + 1) & mask;
    nameSlots_[i] = ref;
    ++names_;
    return ref;
}

std::size_t DirTree::childSlot(uint32_t parent, uint32_t nameRef) const
{
    const std::size_t size = childSlots_.size();
    const ChildHash h = childHash(parent, nameRef, size);
    std::size_t i = h.slot;
    for (; childSlots_[i]; i = i + 1 == size ? 0 : i + 1) {
        if ((childSlots_[i] & ~CHILD_INDEX_MASK) != h.tag) continue;
        const DirNode* c = at(childSlots_[i] & CHILD_INDEX_MASK);
        if (c->parent_ == parent && c->name_ == nameRef) break;
    }
    return i;
}

void DirTree::reserveChildren(std::size_t total)
{
    if ((indexed_ + 1) * 4 <= childSlots_.size() * 3) return;
    try {
        growChildren(total);
    } catch (const std::bad_alloc&) {
        fatalAllocation("addToDirnode()");
    }
}

void DirTree::growChildren(std::size_t atLeast)
{
    // Between a half and three quarters full: a few bytes per directory, and the tags keep the probes
    // of a fuller table cheap.
    const std::size_t size = std::max<std::size_t>(
        {1024, childSlots_.size() * 3 / 2, std::size_t{count_} * 4 / 3 + 2, atLeast * 4 / 3 + 2});
    childSlots_ = ZeroedArray<uint32_t>(size);
    indexed_ = 0;
    // Every node but the root and zoomed ones, in the order of the arena; the subdirs of loose families
    // too, which costs a few slots and saves reading every parent.
    for (uint32_t i = 2; i < count_; ++i) {
        if ((i & SLOT_MASK) == 0) continue;
        const DirNode* n = at(i);
        if (!n->parent_) continue;
        const ChildHash h = childHash(n->parent_, n->name_, size);
        std::size_t s = h.slot;
        while (childSlots_[s])
            s = s + 1 == size ? 0 : s + 1;
        childSlots_[s] = h.tag | i;
        ++indexed_;
    }
}

void DirTree::indexFamily(DirNode* parent)
{
    parent->loose_ = 0;
    const uint32_t p = parent->index();
    for (uint32_t c = parent->first_; c; c = at(c)->next_) {
        if ((indexed_ + 1) * 4 > childSlots_.size() * 3) {
            // The new table takes in the whole family at once.
            growChildren();
            return;
        }
        const uint32_t ref = at(c)->name_;
        const std::size_t slot = childSlot(p, ref);
        if (childSlots_[slot]) continue;
        childSlots_[slot] = childHash(p, ref, childSlots_.size()).tag | c;
        ++indexed_;
    }
}

DirNode* DirTree::findChild(const DirNode* parent, std::string_view name) const
{
    if (!parent || !parent->size_) return nullptr;
    if (childSlots_.empty() || parent->loose_) {
        // Dropped by renumbering and nothing added since, or never made for this family.
        for (DirNode* c : parent->children())
            if (c->name() == name) return c;
        return nullptr;
    }
    const uint32_t ref = findName(name);
    if (!ref) return nullptr;
    return at(childSlots_[childSlot(parent->index(), ref)] & CHILD_INDEX_MASK);
}

DirNode* DirTree::findOrAddChild(DirNode* parent, std::string_view name)
{
    bool made;
    return findOrAddChild(parent, internName(name), made);
}

DirNode* DirTree::findOrAddChild(DirNode* parent, uint32_t ref, bool& made)
{
    linkPending();
    try {
        if (parent->loose_) indexFamily(parent);
        // Room for one more child before looking, so that the slot found is the one to fill.
        if ((indexed_ + 1) * 4 > childSlots_.size() * 3) growChildren();
    } catch (const std::bad_alloc&) {
        fatalAllocation("addToDirnode()");
    }
    const uint32_t p = parent->index();
    const std::size_t slot = childSlot(p, ref);
    made = !childSlots_[slot];
    if (!made) return at(childSlots_[slot] & CHILD_INDEX_MASK);
    DirNode* child = newNode(ref, p);
    childSlots_[slot] = childHash(p, ref, childSlots_.size()).tag | child->index();
    ++indexed_;
    return link(parent, child);
}

DirNode* DirTree::findOrAddPending(uint32_t p, uint32_t ref, bool& mayBeLoose, bool& made)
{
    try {
        if (mayBeLoose) {
            DirNode* parent = at(p);
            if (parent->loose_) indexFamily(parent);
        }
        if ((indexed_ + 1) * 4 > childSlots_.size() * 3) growChildren();
    } catch (const std::bad_alloc&) {
        fatalAllocation("addToDirnode()");
    }
    const std::size_t slot = childSlot(p, ref);
    made = !childSlots_[slot];
    if (!made) {
        // The lookup has read the child.
        DirNode* child = at(childSlots_[slot] & CHILD_INDEX_MASK);
        mayBeLoose = child->loose_;
        return child;
    }
    DirNode* child = newNode(ref, p);
    childSlots_[slot] = childHash(p, ref, childSlots_.size()).tag | child->index();
    ++indexed_;
    if (!pendingFrom_) pendingFrom_ = child->index();
    // A new node is new to its builder, which gives it subdirs without the child table.
    mayBeLoose = true;
    return child;
}

void DirTree::linkPending()
{
    if (!pendingFrom_) return;
    // A node in its family has an elder sibling (the last child for the first); the root has no parent.
    for (uint32_t i = pendingFrom_; i < count_; ++i) {
        if (!(i & SLOT_MASK)) continue;
        DirNode* n = at(i);
        if (n->parent_ && !n->prev_) link(at(n->parent_), n);
    }
    pendingFrom_ = 0;
}

DirNode* DirTree::appendChild(DirNode* parent, uint32_t ref)
{
    parent->loose_ = 1;
    return link(parent, newNode(ref, parent->index()));
}

DirNode* DirTree::link(DirNode* parent, DirNode* child)
{
    const uint32_t p = parent->index();
    const uint32_t c = child->index();
    // newNode may have started a block; the parent stays where it is.
    if (parent->first_) {
        DirNode* first = at(parent->first_);
        at(first->prev_)->next_ = c;
        child->prev_ = first->prev_;
        first->prev_ = c;
    } else {
        parent->first_ = c;
        child->prev_ = c;
    }
    ++parent->size_;
    if (!families_.empty()) families_.erase(p);
    return child;
}

void DirTree::relink(DirNode* node, const std::vector<uint32_t>& order)
{
    if (order.empty()) return;
    linkPending();
    node->first_ = order.front();
    uint32_t prev = order.back();
    for (std::size_t i = 0; i < order.size(); ++i) {
        DirNode* c = at(order[i]);
        c->prev_ = prev;
        c->next_ = i + 1 < order.size() ? order[i + 1] : 0;
        prev = order[i];
    }
    if (!families_.empty()) families_.erase(node->index());
}

void DirTree::sortFamily(DirNode* node)
{
    linkPending();
    if (node->size_ < 2) return;
    // Siblings never share a name, so every correct sort gives the one order; string_view compares
    // bytes as unsigned values. The family is read once into (name, position) pairs, so that the sort
    // touches only the names, which are few and shared. Families read from a sorted tree file are in
    // order already.
    auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::vector<std::pair<std::string_view, uint32_t>>& family = familyScratch_;
    family.clear();
    for (const DirNode* c : node->children())
        family.emplace_back(c->name(), c->index());
    if (std::is_sorted(family.begin(), family.end(), byName)) return;
    std::sort(family.begin(), family.end(), byName);
    orderScratch_.clear();
    for (const auto& e : family)
        orderScratch_.push_back(e.second);
    relink(node, orderScratch_);
}

namespace {

uint64_t nameKey(std::string_view name)
{
    unsigned char b[8] = {};
    std::memcpy(b, name.data(), std::min<std::size_t>(8, name.size()));
    uint64_t key = 0;
    for (unsigned char c : b)
        key = key << 8 | c;
    return key;
}

// Node positions by rank in display order: every block but the first position of each.
uint32_t positionOfRank(uint32_t rank)
{
    return (rank / DirTree::SLOT_MASK) << DirTree::SLOT_BITS | (rank % DirTree::SLOT_MASK + 1);
}

} // namespace

void DirTree::renumber(bool sortFamilies)
{
    // The child table is keyed by positions: it goes now and is made again if anything is added.
    childSlots_ = ZeroedArray<uint32_t>();
    indexed_ = 0;
    families_.clear();
    if (sortFamilies && renumberByParents()) return;
    linkPending();
    renumberByLinks(sortFamilies);
}

template <typename F> void DirTree::forEachBelowRoot(F f)
{
    for (uint32_t i = 2; i < count_; ++i)
        if (i & SLOT_MASK) f(i, at(i));
}

bool DirTree::renumberByParents()
{
    // Following the sibling lists from node to node would wait on memory at every step when the lines
    // came in no useful order. Every pass here walks the arena in order instead, and the nodes that it
    // reaches from there do not depend on each other, so that the processor fetches many at once.
    // It needs every node but the root below a parent made before it, as building leaves them; the x and
    // y of the nodes serve as scratch until the layout sets them.
    bool usual = true;
    forEachBelowRoot([&](uint32_t i, DirNode* n) {
        if (!n->parent_ || n->parent_ >= i) usual = false;
        n->x_ = n->y_ = 0;
    });
    if (!usual) return false;
    // Every link is made anew from the parents: what was not yet linked needs nothing more.
    pendingFrom_ = 0;
    std::vector<uint32_t> subdirs = gatherFamilies();
    placeFamilies(subdirs);
    std::vector<uint32_t>().swap(subdirs);
    moveToRanks();
    return true;
}

std::vector<uint32_t> DirTree::gatherFamilies()
{
    // Subdirs counted (x), then each family's start in one array of all subdirs, in the arena's order.
    DirNode* root = at(1);
    root->x_ = root->y_ = 0;
    forEachBelowRoot([&](uint32_t, DirNode* n) { ++at(n->parent_)->x_; });
    uint32_t total = 0;
    auto start = [&](uint32_t, DirNode* n) {
        const auto count = static_cast<uint32_t>(n->x_);
        // Fits the 30-bit field: the arena holds no more nodes than CHILD_INDEX_MASK.
        n->size_ = count & ((1u << 30) - 1);
        n->x_ = n->y_ = static_cast<int32_t>(total);
        total += count;
    };
    start(1, root);
    forEachBelowRoot(start);
    std::vector<uint32_t> subdirs(total);
    forEachBelowRoot(
        [&](uint32_t i, DirNode* n) { subdirs[static_cast<uint32_t>(at(n->parent_)->y_++)] = i; });
    // Subtree sizes (y), from the last node back: every node comes after its parent.
    root->y_ = 1;
    forEachBelowRoot([](uint32_t, DirNode* n) { n->y_ = 1; });
    for (uint32_t i = count_ - 1; i >= 2; --i)
        if (i & SLOT_MASK) at(at(i)->parent_)->y_ += at(i)->y_;
    return subdirs;
}

void DirTree::placeFamilies(std::vector<uint32_t>& subdirs)
{
    // Each family sorted and linked in order, and each subdir's rank in display order: its parent's, one
    // more, and the sizes of the subtrees of the elder siblings. A parent comes before its subdirs, so
    // that its rank is known when its family is placed; the rank takes the place of the subtree size
    // (y), which only the parent's placing reads.
    at(1)->y_ = 0;
    std::vector<SortEntry>& family = sortScratch_;
    auto before = [this](const SortEntry& a, const SortEntry& b) {
        return a.key != b.key ? a.key < b.key : nameAt(a.name) < nameAt(b.name);
    };
    auto place = [&](DirNode* n, uint32_t end) {
        const auto begin = static_cast<uint32_t>(n->x_);
        if (begin == end) return;
        uint32_t* kids = subdirs.data();
        if (end - begin > 1) {
            family.clear();
            for (uint32_t k = begin; k < end; ++k) {
                const uint32_t name = at(kids[k])->name_;
                family.push_back({nameKey(nameAt(name)), name, kids[k]});
            }
            if (!std::is_sorted(family.begin(), family.end(), before))
                std::sort(family.begin(), family.end(), before);
            for (uint32_t k = begin; k < end; ++k)
                kids[k] = family[k - begin].index;
        }
        n->first_ = kids[begin];
        uint32_t rank = static_cast<uint32_t>(n->y_) + 1;
        uint32_t prev = kids[end - 1];
        for (uint32_t k = begin; k < end; ++k) {
            DirNode* c = at(kids[k]);
            const auto size = static_cast<uint32_t>(c->y_);
            c->y_ = static_cast<int32_t>(rank);
            rank += size;
            c->prev_ = prev;
            c->next_ = k + 1 < end ? kids[k + 1] : 0;
            prev = kids[k];
        }
    };
    // A family ends where the next node's starts.
    uint32_t last = 1;
    forEachBelowRoot([&](uint32_t i, DirNode* n) {
        place(at(last), static_cast<uint32_t>(n->x_));
        last = i;
    });
    place(at(last), static_cast<uint32_t>(subdirs.size()));
}

void DirTree::moveToRanks()
{
    std::vector<uint32_t> to(count_, 0);
    for (uint32_t i = 1; i < count_; ++i)
        if (i & SLOT_MASK) to[i] = positionOfRank(static_cast<uint32_t>(at(i)->y_));
    auto map = [&](uint32_t& link) { link = link ? to[link] : 0; };
    for (uint32_t i = 1; i < count_; ++i) {
        if (!(i & SLOT_MASK)) continue;
        DirNode* n = at(i);
        n->x_ = n->y_ = 0;
        map(n->parent_);
        map(n->first_);
        map(n->prev_);
        map(n->next_);
    }
    // Each node goes to its place; the one found there goes on round the cycle. The places of a cycle
    // lie anywhere in memory and each follows from the last: a scout runs a few places ahead along the
    // targets, which are read from a smaller array, and has the nodes there fetched before they are
    // needed.
    constexpr int AHEAD = 8;
    for (uint32_t i = 1; i < count_; ++i) {
        if (!(i & SLOT_MASK) || to[i] == i) continue;
        uint32_t scout = to[i];
        for (int k = 0; k < AHEAD && scout != i; ++k) {
            __builtin_prefetch(at(scout));
            scout = to[scout];
        }
        while (to[i] != i) {
            const uint32_t j = to[i];
            if (scout != i) {
                __builtin_prefetch(at(scout));
                scout = to[scout];
            }
            std::swap(*at(i), *at(j));
            std::swap(to[i], to[j]);
        }
    }
}

void DirTree::renumberByLinks(bool sortFamilies)
{
    std::vector<uint32_t> to(count_, 0);
    std::vector<uint32_t> todo{1};
    uint32_t next = 1;
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        to[i] = next;
        next = (next + 1) & SLOT_MASK ? next + 1 : next + 2; // position 0 of a block is its header
        DirNode* n = at(i);
        if (sortFamilies) sortFamily(n);
        if (!n->first_) continue;
        // The children go on the stack last first, so that the first comes off next.
        for (uint32_t c = at(n->first_)->prev_;; c = at(c)->prev_) {
            todo.push_back(c);
            if (c == n->first_) break;
        }
    }
    // Every node hangs below the root; should one not, the order stays as it is.
    if (next != count_) return;
    auto map = [&](uint32_t& link) { link = to[link]; }; // to[0] is 0: no link stays none
    for (uint32_t i = 1; i < count_; ++i) {
        if (!to[i]) continue;
        DirNode* n = at(i);
        map(n->parent_);
        map(n->first_);
        map(n->prev_);
        map(n->next_);
    }
    // Each node goes to its place; the one found there goes on round the cycle.
    for (uint32_t i = 1; i < count_; ++i) {
        while (to[i] && to[i] != i) {
            const uint32_t j = to[i];
            std::swap(*at(i), *at(j));
            std::swap(to[i], to[j]);
        }
    }
}

const std::vector<uint32_t>& DirTree::familyArray(const DirNode* node) const
{
    auto [it, made] = families_.try_emplace(node->index());
    if (made) {
        it->second.reserve(node->size_);
        for (const DirNode* c : node->children())
            it->second.push_back(c->index());
    }
    return it->second;
}

DirNode* DirNode::child(std::size_t i) const
{
    if (i >= size_) return nullptr;
    if (size_ >= FAMILY_ARRAY_FROM) return at(tree().familyArray(this)[i]);
    DirNode* c = firstChild();
    while (i--)
        c = at(c->next_);
    return c;
}

void std::default_delete<DirNode>::operator()(DirNode* root) const
{
    if (root) std::unique_ptr<DirTree>(&root->tree()).reset();
}

namespace {

// The subdirs of one node by name, for a builder that makes them without the tree's child table. Slots
// of an earlier node count as empty (their round differs), so that starting on another node costs
// nothing.
class FamilySet
{
  public:
    void reset()
    {
        ++round_;
        count_ = 0;
    }
    // The subdir named ref, or 0.
    uint32_t find(uint32_t ref) const
    {
        if (slots_.empty()) return 0;
        for (std::size_t i = start(ref);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.round != round_) return 0;
            if (s.name == ref) return s.node;
        }
    }
    void add(uint32_t ref, uint32_t node)
    {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        put(ref, node);
        ++count_;
    }

  private:
    struct Slot
    {
        uint32_t round;
        uint32_t name;
        uint32_t node;
    };
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t start(uint32_t ref) const
    {
        return static_cast<std::size_t>((uint64_t{ref} * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    void put(uint32_t ref, uint32_t node)
    {
        std::size_t i = start(ref);
        while (slots_[i].round == round_)
            i = (i + 1) & mask();
        slots_[i] = {round_, ref, node};
    }
    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.round == round_) put(s.name, s.node);
    }

    std::vector<Slot> slots_;
    uint32_t round_ = 1;
    std::size_t count_ = 0;
};

// Inserts many paths into one tree. A path shares its leading components with the path before it far
// more often than not (tree files list directories depth first): the bytes it has in common with that
// path are found in one comparison, the nodes of the components within them are taken from the last
// path's chain, and only the rest is looked up.
//
// A node that this builder made and that every path since has gone through is new: all its subdirs
// were made here too, and a set of their names at its depth in the chain says whether a name is among
// them. Such families grow without the tree's child table, whose probes land anywhere in a big table;
// the tree takes them into the table when a later lookup needs it.
class TreeBuilder
{
  public:
    explicit TreeBuilder(DirNode* root) : root_(root), tree_(root->tree()), nodesBefore_(tree_.nodeCount()) {}

    // The bytes that the paths to come take in all, and those taken so far: the child table is then
    // grown for the nodes to be expected at the end rather than step by step.
    void expect(std::size_t bytes) { expected_ = bytes; }
    void consumed(std::size_t bytes) { consumed_ += bytes; }

    void insert(std::string_view path)
    {
        const std::size_t common = commonPrefix(path, last_);
        // Components of the last path that end within the common bytes and end the same way here.
        std::size_t depth = 0;
        while (depth < chain_.size() && chain_[depth].end <= common &&
               (chain_[depth].end == path.size() || path[chain_[depth].end] == '/'))
            ++depth;
        chain_.resize(depth);
        const std::size_t from = depth ? chain_[depth - 1].end : 0;
        DirNode* node = depth ? chain_.back().node : root_;
        bool fresh = depth && chain_.back().fresh;
        bool loose = !depth || chain_.back().loose;
        forEachComponent(path.substr(from), [&](std::string_view name) {
            const uint32_t ref = tree_.internName(name);
            bool made;
            if (fresh) {
                FamilySet& family = families_[chain_.size() - 1];
                const uint32_t known = family.find(ref);
                made = !known;
                if (made) {
                    node = tree_.appendChild(node, ref);
                    family.add(ref, node->index());
                } else {
                    node = tree_.at(known);
                }
                loose = true;
            } else {
                const bool parentLoose = loose;
                node = lookUp(node, ref, loose, made);
                // The tree has read the parent and taken its family into the child table: it is loose no
                // more, which saves reading it the next time.
                if (parentLoose && asked_ && !chain_.empty()) settle(chain_.size() - 1);
            }
            fresh = made;
            if (families_.size() <= chain_.size()) families_.emplace_back();
            if (fresh) families_[chain_.size()].reset();
            chain_.push_back(
                {node, static_cast<std::size_t>(name.data() + name.size() - path.data()), ref, fresh, loose});
            return true;
        });
        last_.assign(path);
    }

  private:
    // The child table probes a slot and then the node it names, each anywhere in memory. When the paths
    // come in no useful order, the same few upper directories are looked up over and over: the last
    // ones found are kept here, in a table small enough to stay in the processor's cache.
    struct Recent
    {
        uint32_t parent = 0, name = 0, node : 31 = 0, loose : 1 = 0;
    };
    // The table grows fourfold whenever the lookups reach four times its slots: a small tree, whose
    // child table stays in the cache anyway, does not pay for clearing the big one.
    static constexpr unsigned RECENT_BITS = 16, FIRST_RECENT_BITS = 6;

    std::size_t recentSlot(uint32_t parent, uint32_t ref) const
    {
        return static_cast<std::size_t>(((uint64_t{parent} << 32 | ref) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - recentBits_));
    }

    // Marks the node at depth in the chain, and its entry in the recent table, as not loose.
    void settle(std::size_t depth)
    {
        Link& l = chain_[depth];
        if (!l.loose) return;
        l.loose = false;
        const uint32_t p = depth ? chain_[depth - 1].node->index() : root_->index();
        Recent& r = recent_[recentSlot(p, l.ref)];
        if (r.parent == p && r.name == l.ref) r.loose = 0;
    }

    // The child of parent named ref. loose says whether the parent's family may be loose, and is then
    // the same for the child: a node found again is never new to this builder again, so that what it
    // was when it was found is the most it can be.
    DirNode* lookUp(DirNode* parent, uint32_t ref, bool& loose, bool& made)
    {
        if (++lookups_ > recent_.size() * 4 && recentBits_ < RECENT_BITS) {
            recentBits_ += 2;
            std::vector<Recent>(std::size_t{1} << recentBits_).swap(recent_);
        }
        const uint32_t p = parent->index();
        Recent& r = recent_[recentSlot(p, ref)];
        asked_ = false;
        if (r.parent == p && r.name == ref) {
            made = false;
            loose = r.loose;
            return tree_.at(r.node);
        }
        asked_ = true;
        if (consumed_ && expected_ > consumed_) {
            const std::size_t sofar = tree_.nodeCount() - nodesBefore_;
            tree_.reserveChildren(nodesBefore_ + static_cast<std::size_t>(static_cast<double>(sofar) *
                                                                          static_cast<double>(expected_) /
                                                                          static_cast<double>(consumed_)));
        }
        DirNode* child = tree_.findOrAddPending(p, ref, loose, made);
        // Only what was found again: a new node is mostly a leaf that no path names a second time.
        // Fits the 31-bit field: the arena holds no more nodes than CHILD_INDEX_MASK.
        if (!made) r = {p, ref, child->index() & ((1u << 31) - 1), loose};
        return child;
    }

    struct Link
    {
        DirNode* node;
        std::size_t end; // where its component ends in the last path
        uint32_t ref;    // its name
        bool fresh;      // made by this builder, and on the chain ever since
        bool loose;      // its family may be loose
    };
    DirNode* root_;
    DirTree& tree_;
    std::string last_;
    // The nodes of the last path's components.
    std::vector<Link> chain_;
    // The subdirs of each new node in the chain, by its depth.
    std::vector<FamilySet> families_;
    unsigned recentBits_ = FIRST_RECENT_BITS;
    std::vector<Recent> recent_ = std::vector<Recent>(std::size_t{1} << FIRST_RECENT_BITS);
    std::size_t lookups_ = 0;
    bool asked_ = false; // the last lookUp went to the tree
    std::size_t nodesBefore_;
    std::size_t expected_ = 0, consumed_ = 0;
};

} // namespace

bool dirnodeHasSubdirs(const DirNode* node)
{
    return node && node->size() != 0;
}

DirNode* dirnodeRoot(DirNode* node)
{
    if (!node) return nullptr;
    while (DirNode* p = node->parent())
        node = p;
    return node;
}

std::unique_ptr<DirNode> createRootNode()
{
    try {
        auto tree = std::make_unique<DirTree>();
        return std::unique_ptr<DirNode>(tree.release()->root());
    } catch (const std::bad_alloc&) {
        fatalAllocation("dirnodeNew()");
    }
}

long findSubdir(std::string_view name, const DirNode* node)
{
    if (!node) return -1;
    long i = 0;
    for (const DirNode* c : node->children()) {
        if (c->name() == name) return i;
        ++i;
    }
    return -1;
}

void addPathToTree(std::string_view path, DirNode* node)
{
    if (!node) return;
    DirTree& tree = node->tree();
    forEachComponent(path, [&](std::string_view name) {
        node = tree.findOrAddChild(node, name);
        return true;
    });
}

namespace {

// The lines of one tree file into root's tree; nodes may be left for linkPending.
std::size_t readTreeFile(const std::string& path, DirNode* root, bool quiet, std::string_view base)
{
    LineReader reader;
    if (!reader.open(path, quiet)) return 0;
    TreeBuilder builder(root);
    builder.expect(reader.sizeAtOpen());
    std::string line;
    line.reserve(QOP_MAXPATH);
    std::string_view raw;
    std::size_t notAbsolute = 0;
    while (reader.next(raw)) {
        builder.consumed(raw.size() + 1);
        // A line cut short by a read error is not inserted; the reader has reported the error.
        if (reader.error()) break;
        // A NUL ends the path, as it does for the search and for the lists.
        raw = cstrView(raw);
        if (!base.empty()) {
            line.assign(base);
            line += '/';
            line.append(raw);
            normalisePath(line, QOP_MAXPATH);
            builder.insert(line);
            continue;
        }
        if (raw.empty()) continue;
        if (raw[0] != '/') {
            if (notAbsolute == 0) notAbsolute = static_cast<std::size_t>(reader.lineNumber());
            continue;
        }
        if (isCanonicalPath(raw)) {
            builder.insert(raw);
            continue;
        }
        line.assign(raw);
        normalisePath(line, QOP_MAXPATH);
        builder.insert(line);
    }
    reader.close();
    return notAbsolute;
}

} // namespace

std::size_t buildTreeFromFile(const std::string& path, DirNode* root, bool quiet, std::string_view base)
{
    if (!root) return 0;
    const std::size_t notAbsolute = readTreeFile(path, root, quiet, base);
    root->tree().linkPending();
    return notAbsolute;
}

std::vector<std::size_t> buildSortedTree(const std::vector<TreeFileSource>& files, DirNode* root)
{
    std::vector<std::size_t> notAbsolute;
    if (!root) return notAbsolute;
    for (const TreeFileSource& f : files)
        notAbsolute.push_back(readTreeFile(f.path, root, f.quiet, f.base));
    sortTree(root);
    return notAbsolute;
}

void buildTreeFromList(PathList& list, DirNode* root)
{
    if (!root) return;
    list.sort();
    TreeBuilder builder(root);
    for (const std::string& path : list.array)
        builder.insert(cstrView(path));
    root->tree().linkPending();
}

void buildTreeFromList(MatchList& list, DirNode* root)
{
    if (!root) return;
    list.sortUnique();
    TreeBuilder builder(root);
    for (std::size_t i = 0; i < list.size(); ++i)
        builder.insert(list[i]);
    root->tree().linkPending();
}

void sortTree(DirNode* node)
{
    if (!node) return;
    DirTree& tree = node->tree();
    // From the root one walk sorts the families and puts the nodes in display order.
    if (node->index() == 1) {
        tree.renumber(true);
        return;
    }
    std::vector<DirNode*> todo{node};
    while (!todo.empty()) {
        DirNode* n = todo.back();
        todo.pop_back();
        tree.sortFamily(n);
        for (DirNode* c : n->children())
            if (c->size()) todo.push_back(c);
    }
}

DirNode* locatePath(std::string_view path, DirNode* node)
{
    node = dirnodeRoot(node);
    if (!node) return nullptr;
    const DirTree& tree = node->tree();
    forEachComponent(path, [&](std::string_view name) {
        // A zoomed node is in no index; its family still holds it.
        DirNode* child = tree.findChild(node, name);
        if (!child) {
            const long pos = findSubdir(name, node);
            if (pos < 0) return false;
            child = node->child(static_cast<std::size_t>(pos));
        }
        node = child;
        return true;
    });
    return node;
}

void nodePath(const DirNode* node, std::string& out)
{
    std::size_t length = 0;
    for (const DirNode* n = node; n && n->parent(); n = n->parent())
        length += 1 + n->name().size();
    if (length == 0) {
        out.assign("/");
        return;
    }
    // Filled from the end, since the walk goes up.
    out.resize(length);
    std::size_t end = length;
    for (const DirNode* n = node; n && n->parent(); n = n->parent()) {
        const std::string_view name = n->name();
        end -= name.size();
        out.replace(end, name.size(), name);
        out[--end] = '/';
    }
}

std::string getNodePath(const DirNode* node)
{
    std::string path;
    nodePath(node, path);
    return path;
}
