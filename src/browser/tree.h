// The in-memory directory tree of the browser: nodes in one arena per tree, building, sorting, finding a
// path and turning a node back into a path.
#pragma once

#include "sys/memory.h"
#include "treefile/pathlist.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class DirTree;

// The first slot of every block of a tree's arena.
struct DirBlockHeader
{
    DirTree* tree;
    uint32_t number;
};

// One directory, 32 bytes. Nodes live in the 2 MiB blocks of their tree's arena and link to each other
// by 32-bit positions in it (0 is none); names live once each in the tree's byte arena. A node finds its
// tree through the header at the start of its block, so a DirNode* is all that callers handle.
//
// The family of a node's subdirs is a list: next runs from the first to the last child, prev runs
// backwards and the first child's prev is the last child. up and down are these links as the browser sees
// them: none for a node without parent, which is how a zoomed node stands alone as the root of its view
// while its family still holds it.
struct DirNode
{
    std::string_view name() const;
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    bool fold() const { return fold_ != 0; }
    uint32_t size() const { return size_; }
    DirNode* parent() const { return at(parent_); }
    DirNode* up() const;
    DirNode* down() const { return parent_ ? at(next_) : nullptr; }
    DirNode* firstChild() const { return at(first_); }
    DirNode* lastChild() const;
    // The elder sibling within the family, ignoring zooms; the first child's is the last child.
    DirNode* prevInFamily() const { return at(prev_); }
    // The subdir at position i (null beyond the end); constant time in big families.
    DirNode* child(std::size_t i) const;

    void setX(int32_t x) { x_ = x; }
    void setY(int32_t y) { y_ = y; }
    void setFold(bool fold) { fold_ = fold; }
    // Only the node's own link changes: its family keeps it (zooming in and out).
    void setParent(const DirNode* parent) { parent_ = parent ? parent->index() : 0; }

    // The subdirs in order, zoomed ones included.
    class Children
    {
      public:
        class iterator
        {
          public:
            explicit iterator(DirNode* n) : n_(n) {}
            DirNode* operator*() const { return n_; }
            iterator& operator++()
            {
                n_ = n_->at(n_->next_);
                return *this;
            }
            bool operator!=(const iterator& o) const { return n_ != o.n_; }

          private:
            DirNode* n_;
        };
        explicit Children(DirNode* first) : first_(first) {}
        iterator begin() const { return iterator(first_); }
        iterator end() const { return iterator(nullptr); }

      private:
        DirNode* first_;
    };
    Children children() const { return Children(firstChild()); }

    DirTree& tree() const;
    uint32_t index() const;
    DirNode* at(uint32_t index) const;

  private:
    friend class DirTree;

    uint32_t name_;
    int32_t x_;
    int32_t y_;
    uint32_t parent_;
    uint32_t first_;
    uint32_t prev_;
    uint32_t next_;
    uint32_t size_ : 30;
    // The subdirs are not in the tree's child table (they were made without looking there).
    uint32_t loose_ : 1;
    uint32_t fold_ : 1;
};

// A tree is owned through its root: dropping the root's unique_ptr releases the whole arena.
template <> struct std::default_delete<DirNode>
{
    void operator()(DirNode* root) const;
};

// The arena of one tree, with the indexes that make building fast: names interned (a directory name
// is stored once however often it occurs) and one hash table from (parent, name) to the child.
class DirTree
{
  public:
    static constexpr unsigned SLOT_BITS = 16;
    // 2 MiB blocks at 2 MiB boundaries: a node's address gives its block's header.
    static constexpr std::size_t BLOCK_BYTES = std::size_t{32} << SLOT_BITS;
    static constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;

    DirTree();
    ~DirTree();
    DirTree(const DirTree&) = delete;
    DirTree& operator=(const DirTree&) = delete;

    DirNode* at(uint32_t index) const
    {
        return index ? blocks_[index >> SLOT_BITS] + (index & SLOT_MASK) : nullptr;
    }
    std::string_view nameAt(uint32_t ref) const;
    DirNode* root() const { return at(1); }
    // Nodes made so far, the root included.
    std::size_t nodeCount() const { return count_ - blocks_.size(); }
    // Bytes that the nodes, the names and the indexes take (blocks are filled in order; the last one's
    // untouched rest takes no memory).
    std::size_t bytesUsed() const;

    // The child of parent named name, made as its last subdir when there is none (made tells which).
    DirNode* findOrAddChild(DirNode* parent, std::string_view name);
    DirNode* findOrAddChild(DirNode* parent, uint32_t nameRef, bool& made);
    // A new last subdir of parent, made without looking whether one of that name exists: for a caller
    // that keeps track of the family itself. The family stays out of the child table until it is
    // looked up there.
    DirNode* appendChild(DirNode* parent, uint32_t nameRef);
    // For a builder of many paths: the child of parent named nameRef, made when there is none (made
    // tells which), but not yet put into its family, so that making it reads neither the parent nor its
    // siblings, which lie anywhere in memory when the paths come in no useful order. The parent is read
    // only when its family may be loose (mayBeLoose), which then says the same of the child. Until
    // linkPending or a renumbering from the root puts such nodes in their families, only the builder
    // may look at the tree.
    DirNode* findOrAddPending(uint32_t parent, uint32_t nameRef, bool& mayBeLoose, bool& made);
    // When the child table is full: makes it big enough for about total children at once, for a builder
    // that can tell how many are to come (each growth reads every node again).
    void reserveChildren(std::size_t total);
    // Puts every node that findOrAddPending made at the end of its family, in the order they were made.
    void linkPending();
    // The reference of a name, stored once however often it is asked for.
    uint32_t internName(std::string_view name);
    // The child of parent named name, or null: constant time through the child table, a scan of the
    // family while the table is gone (from renumbering until something is added).
    DirNode* findChild(const DirNode* parent, std::string_view name) const;
    // Puts the family of node in the order given (a permutation of its subdirs).
    void relink(DirNode* node, const std::vector<uint32_t>& order);
    // Orders the subdirs of node by name, byte-wise.
    void sortFamily(DirNode* node);
    // Moves every node to its place in display order (the root first, then each subtree after its
    // parent), so that walking the tree in that order reads memory in order whatever order the lines
    // came in; with sortFamilies every family is sorted on the way. Pointers to nodes other than the
    // root are stale afterwards.
    void renumber(bool sortFamilies);
    // The subdirs of a big family by position, made on first use and dropped when a family changes.
    const std::vector<uint32_t>& familyArray(const DirNode* node) const;

    // A subdir on its way into order: the first eight bytes of its name as a number that compares as
    // they do, then the name itself for the names that those bytes do not tell apart.
    struct SortEntry
    {
        uint64_t key;
        uint32_t name;
        uint32_t index;
    };

  private:
    DirNode* newNode(uint32_t nameRef, uint32_t parent);
    uint32_t findName(std::string_view name) const;
    void growNames();
    void growChildren(std::size_t atLeast = 0);
    void indexFamily(DirNode* parent);
    DirNode* link(DirNode* parent, DirNode* child);
    std::size_t childSlot(uint32_t parent, uint32_t nameRef) const;
    bool renumberByParents();
    // The phases of renumberByParents: every family's subdirs in one array (x: where a node's family
    // starts in it, y: its subtree size), then each family sorted, linked and ranked (y: the rank in
    // display order), then every node moved to the position of its rank.
    template <typename F> void forEachBelowRoot(F f);
    std::vector<uint32_t> gatherFamilies();
    void placeFamilies(std::vector<uint32_t>& subdirs);
    void moveToRanks();
    void renumberByLinks(bool sortFamilies);

    std::vector<DirNode*> blocks_;
    uint32_t count_ = 1; // position 0 of every block is its header; position 0 overall is "none"
    std::vector<std::unique_ptr<char[]>> nameChunks_;
    std::size_t nameUsed_ = 0;        // bytes used in the last chunk
    std::size_t nameChunkSize_ = 0;   // the last chunk's size
    std::size_t nameBytesBefore_ = 0; // the sizes of the chunks before it
    std::vector<uint32_t> nameSlots_;
    std::size_t names_ = 0;
    ZeroedArray<uint32_t> childSlots_;
    std::size_t indexed_ = 0;  // children in the child table
    uint32_t pendingFrom_ = 0; // the first node that findOrAddPending made since the last linking, or 0
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> families_;
    std::vector<std::pair<std::string_view, uint32_t>> familyScratch_;
    std::vector<uint32_t> orderScratch_;
    std::vector<SortEntry> sortScratch_;
};

static_assert(sizeof(DirNode) * (DirTree::SLOT_MASK + 1) == DirTree::BLOCK_BYTES);

inline DirTree& DirNode::tree() const
{
    const auto base = reinterpret_cast<uintptr_t>(this) & ~(DirTree::BLOCK_BYTES - 1);
    return *reinterpret_cast<const DirBlockHeader*>(base)->tree;
}

inline uint32_t DirNode::index() const
{
    const auto addr = reinterpret_cast<uintptr_t>(this);
    const auto base = addr & ~(DirTree::BLOCK_BYTES - 1);
    const uint32_t block = reinterpret_cast<const DirBlockHeader*>(base)->number;
    return block << DirTree::SLOT_BITS | static_cast<uint32_t>((addr - base) / sizeof(DirNode));
}

inline DirNode* DirNode::at(uint32_t index) const
{
    return index ? tree().at(index) : nullptr;
}

inline std::string_view DirNode::name() const
{
    return tree().nameAt(name_);
}

inline DirNode* DirNode::up() const
{
    if (!parent_) return nullptr;
    const DirNode* p = parent();
    return p->first_ == index() ? nullptr : at(prev_);
}

inline DirNode* DirNode::lastChild() const
{
    const DirNode* first = firstChild();
    return first ? at(first->prev_) : nullptr;
}

// Null-tolerant queries.
bool dirnodeHasSubdirs(const DirNode* node);
// The topmost ancestor (the node itself when it has no parent).
DirNode* dirnodeRoot(DirNode* node);

// Tree operations.
std::unique_ptr<DirNode> createRootNode();
// Position of the child with exactly that name, or -1.
long findSubdir(std::string_view name, const DirNode* node);
// Inserts the path's components below node, reusing the children that exist. Empty components
// (leading, trailing and doubled '/') are skipped.
void addPathToTree(std::string_view path, DirNode* node);
// Inserts every non-empty line of a tree file, normalised, below root. A file that cannot be opened
// adds nothing (its open reports it unless quiet). A relative tree file's lines lie below base (its
// directory as an absolute path), which then stands in front of every line, the empty one included.
// Without a base a line that does not begin with '/' names no directory: it is left out, and the result
// is the number of the first such line (0 for none), for the caller to report.
std::size_t buildTreeFromFile(const std::string& path, DirNode* root, bool quiet, std::string_view base = {});
// A tree file to read for buildSortedTree: its path, whether failing to open it goes unreported, and
// for a relative tree file the base that buildTreeFromFile takes.
struct TreeFileSource
{
    std::string path;
    bool quiet = false;
    std::string base;
};
// Inserts the lines of every file in turn, as buildTreeFromFile does, then sorts the tree from the root
// (sortTree): the families are linked once, by the sort, however the lines came. The result holds
// buildTreeFromFile's result for each file, in order.
std::vector<std::size_t> buildSortedTree(const std::vector<TreeFileSource>& files, DirNode* root);
// Sorts the list, then inserts its entries in that order below root.
void buildTreeFromList(PathList& list, DirNode* root);
// The same for a list of matches, which is sorted where it lies: no path is copied.
void buildTreeFromList(MatchList& list, DirNode* root);
// Orders every family of siblings below node by name, byte-wise. Sorting from the root also puts the
// nodes in display order in memory: only the root's pointer stays valid.
void sortTree(DirNode* node);
// The deepest node along path, searched from the root of node's tree.
DirNode* locatePath(std::string_view path, DirNode* node);
// "/" followed by the names from below the root down to the node; "/" for a node without parent. Cut
// to a path buffer's length, as every path is.
std::string getNodePath(const DirNode* node);
// The same into out, whose memory a caller that asks for many nodes reuses.
void nodePath(const DirNode* node, std::string& out);
