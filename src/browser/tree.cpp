#include "browser/tree.h"

#include "sys/messages.h"
#include "sys/pathbuf.h"
#include "treefile/linereader.h"
#include "treefile/path.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unordered_map>

namespace {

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

dirnode* childNamed(const dirnode* node, std::string_view name)
{
    long pos = findSubdir(name, node);
    return pos < 0 ? nullptr : node->subdirs[static_cast<std::size_t>(pos)].get();
}

// A new last child named name, linked behind its elder sibling.
dirnode* appendChild(dirnode* parent, std::string_view name)
{
    dirnode* last = parent->subdirs.empty() ? nullptr : parent->subdirs.back().get();
    std::unique_ptr<dirnode> child = dirnodeNew(parent, last, nullptr);
    try {
        child->name.assign(name);
    } catch (const std::bad_alloc&) {
        fatalAllocation("textNew()");
    }
    dirnode* raw = child.get();
    if (last) last->down = raw;
    addToDirnode(std::move(child), parent);
    return raw;
}

void relinkSubdirs(dirnode* node)
{
    dirnode* prev = nullptr;
    for (auto& child : node->subdirs) {
        child->up = prev;
        child->down = nullptr;
        if (prev) prev->down = child.get();
        prev = child.get();
    }
}

// The children of one big family hashed by name, for a builder: an open-addressed table of positions
// in the parent's array (which only grows while the builder runs). One table per family keeps the
// lookups of a family, which come in runs, within a few cache lines; entries keep part of the hash, so
// the nodes themselves are read only to confirm a likely match.
class FamilyIndex
{
  public:
    explicit FamilyIndex(const dirnode* parent) : parent_(parent)
    {
        for (std::size_t i = 0; i < parent->subdirs.size(); ++i)
            add(parent->subdirs[i]->name, i);
    }

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>()(name); }

    dirnode* find(std::string_view name, std::size_t hash) const
    {
        if (slots_.empty()) return nullptr;
        const uint32_t tag = tagOf(hash);
        for (std::size_t i = hash & mask_; slots_[i].pos; i = (i + 1) & mask_) {
            if (slots_[i].tag != tag) continue;
            dirnode* child = parent_->subdirs[slots_[i].pos - 1].get();
            if (child->name == name) return child;
        }
        return nullptr;
    }

    // Records the child at position pos of the parent's array.
    void add(std::string_view name, std::size_t pos)
    {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        const std::size_t hash = hashOf(name);
        place(Slot{tagOf(hash), static_cast<uint32_t>(pos + 1)}, hash);
        ++used_;
    }

  private:
    struct Slot
    {
        uint32_t tag;
        uint32_t pos; // position + 1; 0 marks a free slot
    };

    static uint32_t tagOf(std::size_t hash)
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
    }

    void place(const Slot& slot, std::size_t hash)
    {
        std::size_t i = hash & mask_;
        while (slots_[i].pos)
            i = (i + 1) & mask_;
        slots_[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.pos) place(s, hashOf(parent_->subdirs[s.pos - 1]->name));
    }

    const dirnode* parent_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// Inserts many paths into one tree quickly while giving the same tree as addPathToTree path by path.
// Two shortcuts: a path shares its leading components with the path before it far more often than not
// (tree files list directories depth first), so the chain of nodes of the last path is kept and only
// the components that differ are looked up; and a parent with many children gets its children hashed,
// so that a directory with a hundred thousand entries does not make every insertion scan them all.
// Nothing else may change the tree while a builder is in use.
class TreeBuilder
{
  public:
    explicit TreeBuilder(dirnode* root) : root_(root) {}

    void insert(std::string_view path)
    {
        std::size_t depth = 0;
        dirnode* node = root_;
        bool onChain = true;
        forEachComponent(path, [&](std::string_view name) {
            if (onChain && depth < chain_.size() && chain_[depth]->name == name) {
                node = chain_[depth];
            } else {
                if (onChain) {
                    chain_.resize(depth);
                    onChain = false;
                }
                node = findOrAppend(node, name);
                chain_.push_back(node);
            }
            ++depth;
            return true;
        });
        if (onChain) chain_.resize(depth);
    }

  private:
    // Below this many children a scan of the names is cheaper than hashing.
    static constexpr std::size_t INDEX_FROM = 32;

    dirnode* findOrAppend(dirnode* parent, std::string_view name)
    {
        // A family below the threshold has no index: children only ever get added here.
        if (parent->subdirs.size() < INDEX_FROM) {
            if (dirnode* child = childNamed(parent, name)) return child;
            return appendChild(parent, name);
        }
        if (parent != lastParent_) {
            lastFamily_ = &families_.try_emplace(parent, parent).first->second;
            lastParent_ = parent;
        }
        if (dirnode* child = lastFamily_->find(name, FamilyIndex::hashOf(name))) return child;
        dirnode* child = appendChild(parent, name);
        lastFamily_->add(child->name, parent->subdirs.size() - 1);
        return child;
    }

    dirnode* root_;
    std::vector<dirnode*> chain_;
    std::unordered_map<const dirnode*, FamilyIndex> families_;
    const dirnode* lastParent_ = nullptr;
    FamilyIndex* lastFamily_ = nullptr;
};

} // namespace

// Under AddressSanitizer every node has its own allocation, so that the sanitizer still sees each
// node's lifetime.
#if defined(__SANITIZE_ADDRESS__)
void* dirnode::operator new(std::size_t size)
{
    return ::operator new(size);
}

void dirnode::operator delete(void* p) noexcept
{
    ::operator delete(p);
}
#else
namespace {

// Blocks of node memory, handed out in order. Freed nodes are kept on a list for reuse, so building and
// dropping trees again (as the tests do) does not grow the blocks.
struct NodeArena
{
    static constexpr std::size_t BLOCK = 2u << 20;
    struct FreeBlock
    {
        void operator()(std::byte* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<std::byte, FreeBlock>> blocks;
    std::byte* next = nullptr;
    std::size_t left = 0;
    void* freeList = nullptr;

    void* take(std::size_t size)
    {
        if (freeList) {
            void* p = freeList;
            freeList = *static_cast<void**>(p);
            return p;
        }
        if (left < size) {
            void* block = std::aligned_alloc(BLOCK, BLOCK);
            if (!block) throw std::bad_alloc();
            // One huge page instead of 512 small ones where the system allows it.
            madvise(block, BLOCK, MADV_HUGEPAGE);
            blocks.emplace_back(static_cast<std::byte*>(block));
            next = blocks.back().get();
            left = BLOCK;
        }
        void* p = next;
        next += size;
        left -= size;
        return p;
    }

    void give(void* p)
    {
        *static_cast<void**>(p) = freeList;
        freeList = p;
    }
};

NodeArena& nodeArena()
{
    static NodeArena arena;
    return arena;
}

constexpr std::size_t NODE_SLOT =
    (sizeof(dirnode) + alignof(dirnode) - 1) / alignof(dirnode) * alignof(dirnode);

} // namespace

void* dirnode::operator new(std::size_t)
{
    return nodeArena().take(NODE_SLOT);
}

void dirnode::operator delete(void* p) noexcept
{
    if (p) nodeArena().give(p);
}
#endif

std::unique_ptr<dirnode> dirnodeNew(dirnode* parent, dirnode* up, dirnode* down)
{
    try {
        auto node = std::make_unique<dirnode>();
        node->parent = parent;
        node->up = up;
        node->down = down;
        return node;
    } catch (const std::bad_alloc&) {
        fatalAllocation("dirnodeNew()");
    }
}

const text* getDirnodeName(const dirnode* node)
{
    return node ? &node->name : nullptr;
}
int32_t getDirnodeX(const dirnode* node)
{
    return node ? node->x : 0;
}
int32_t getDirnodeY(const dirnode* node)
{
    return node ? node->y : 0;
}
dirnode* getDirnodeParent(const dirnode* node)
{
    return node ? node->parent : nullptr;
}
dirnode* getDirnodeUp(const dirnode* node)
{
    return node ? node->up : nullptr;
}
dirnode* getDirnodeDown(const dirnode* node)
{
    return node ? node->down : nullptr;
}
bool getDirnodeFold(const dirnode* node)
{
    return node && node->fold;
}

void setDirnodeName(std::string_view name, dirnode* node)
{
    if (!node) return;
    try {
        node->name.assign(name);
    } catch (const std::bad_alloc&) {
        fatalAllocation("textNew()");
    }
}
void setDirnodeX(int32_t x, dirnode* node)
{
    if (node) node->x = x;
}
void setDirnodeY(int32_t y, dirnode* node)
{
    if (node) node->y = y;
}
void setDirnodeParent(dirnode* parent, dirnode* node)
{
    if (node) node->parent = parent;
}
void setDirnodeUp(dirnode* up, dirnode* node)
{
    if (node) node->up = up;
}
void setDirnodeDown(dirnode* down, dirnode* node)
{
    if (node) node->down = down;
}
void setDirnodeFold(bool fold, dirnode* node)
{
    if (node) node->fold = fold;
}

uint32_t getSizeOfDirnode(const dirnode* node)
{
    return node ? node->size() : 0;
}

dirnode* elementAtDirnode(std::size_t position, const dirnode* node)
{
    if (!node || position >= node->subdirs.size()) return nullptr;
    return node->subdirs[position].get();
}

bool isEmptyDirnode(const dirnode* node)
{
    return !node || node->subdirs.empty();
}

bool dirnodeHasParent(const dirnode* node)
{
    return node && node->parent;
}

bool dirnodeHasSubdirs(const dirnode* node)
{
    return node && !node->subdirs.empty();
}

dirnode* dirnodeRoot(dirnode* node)
{
    if (!node) return nullptr;
    while (node->parent)
        node = node->parent;
    return node;
}

void setSizeOfDirnode(dirnode* node, std::size_t size)
{
    if (!node) return;
    if (size == 0) {
        std::vector<std::unique_ptr<dirnode>>().swap(node->subdirs);
        return;
    }
    try {
        node->subdirs.resize(size);
    } catch (const std::bad_alloc&) {
        node->subdirs.clear();
        fatalAllocation("setSizeOfDirnode(d, size)");
    }
}

void addToDirnode(std::unique_ptr<dirnode> element, dirnode* node)
{
    if (!node) return;
    try {
        node->subdirs.push_back(std::move(element));
    } catch (const std::bad_alloc&) {
        fatalAllocation("addToDirnode()");
    }
}

void putElementAtDirnode(std::unique_ptr<dirnode> element, std::size_t position, dirnode* node)
{
    if (!node) return;
    try {
        if (position >= node->subdirs.size()) node->subdirs.resize(position + 1);
    } catch (const std::bad_alloc&) {
        fatalAllocation("putElementAtDirnode(d, position, set)");
    }
    node->subdirs[position] = std::move(element);
}

std::unique_ptr<dirnode> removeFromDirnode(std::size_t position, dirnode* node)
{
    if (!node || position >= node->subdirs.size()) return nullptr;
    std::unique_ptr<dirnode> element = std::move(node->subdirs[position]);
    node->subdirs.erase(node->subdirs.begin() + static_cast<std::ptrdiff_t>(position));
    return element;
}

std::unique_ptr<dirnode> createRootNode()
{
    std::unique_ptr<dirnode> root = dirnodeNew(nullptr, nullptr, nullptr);
    root->name = "/";
    return root;
}

long findSubdir(std::string_view name, const dirnode* node)
{
    if (!node) return -1;
    for (std::size_t i = 0; i < node->subdirs.size(); ++i)
        if (node->subdirs[i] && node->subdirs[i]->name == name) return static_cast<long>(i);
    return -1;
}

void addPathToTree(std::string_view path, dirnode* node)
{
    if (!node) return;
    forEachComponent(path, [&](std::string_view name) {
        dirnode* child = childNamed(node, name);
        node = child ? child : appendChild(node, name);
        return true;
    });
}

void buildTreeFromFile(const std::string& path, dirnode* root, bool quiet)
{
    if (!root) return;
    LineReader reader;
    if (!reader.open(path, quiet)) return;
    TreeBuilder builder(root);
    std::string line;
    line.reserve(QOP_MAXPATH);
    std::string_view raw;
    while (reader.next(raw)) {
        // A line cut short by a read error is not inserted; the reader has reported the error.
        if (reader.error()) break;
        if (raw.empty()) continue;
        if (isCanonicalPath(raw)) {
            builder.insert(raw);
            continue;
        }
        line.assign(raw);
        qop_fixpath(line, QOP_MAXPATH);
        builder.insert(line);
    }
    reader.close();
}

void buildTreeFromList(nameset& list, dirnode* root)
{
    if (!root) return;
    sortNameset(list);
    TreeBuilder builder(root);
    for (const text& path : list.array)
        builder.insert(cstrView(path));
}

void sortSubdirs(dirnode* node)
{
    if (!node || node->subdirs.size() < 2) return;
    // Siblings never share a name, so every correct sort gives the one order; std::string compares
    // bytes as unsigned values. Families read from a sorted tree file are in order already.
    auto byName = [](const std::unique_ptr<dirnode>& a, const std::unique_ptr<dirnode>& b) {
        return a->name < b->name;
    };
    if (std::is_sorted(node->subdirs.begin(), node->subdirs.end(), byName)) return;
    std::sort(node->subdirs.begin(), node->subdirs.end(), byName);
    relinkSubdirs(node);
}

void sortTree(dirnode* node)
{
    if (!node) return;
    std::vector<dirnode*> todo{node};
    while (!todo.empty()) {
        dirnode* n = todo.back();
        todo.pop_back();
        sortSubdirs(n);
        for (auto& child : n->subdirs)
            if (child && !child->subdirs.empty()) todo.push_back(child.get());
    }
}

dirnode* locatePath(std::string_view path, dirnode* node)
{
    node = dirnodeRoot(node);
    if (!node) return nullptr;
    forEachComponent(path, [&](std::string_view name) {
        dirnode* child = childNamed(node, name);
        if (!child) return false;
        node = child;
        return true;
    });
    return node;
}

const text& getNodePath(const dirnode* node)
{
    // One more than a path buffer: room for the leading '/' in front of a 1027-character path.
    constexpr std::size_t SIZE = QOP_MAXPATH + 1;
    static text result;
    static std::vector<const dirnode*> chain;
    result.clear();
    chain.clear();
    for (; node && node->parent; node = node->parent)
        chain.push_back(node);
    if (chain.empty()) {
        result = "/";
        return result;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        boundedAppend(result, "/", SIZE);
        boundedAppend(result, (*it)->name, SIZE);
    }
    return result;
}
