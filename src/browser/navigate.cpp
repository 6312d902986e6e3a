#include "browser/navigate.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "sys/pathbuf.h"

#include <algorithm>

namespace {

bool altNav(int flags)
{
    return (flags & BROWSER_ALT_NAV) != 0;
}

bool compactAltNav(int flags)
{
    return (flags & (BROWSER_ALT_NAV | BROWSER_COMPACT)) == (BROWSER_ALT_NAV | BROWSER_COMPACT);
}

// The last visible node of node's subtree in display order.
dirnode* lastDescendant(dirnode* node)
{
    while (showsSubdirs(node))
        node = node->subdirs.back().get();
    return node;
}

// The first node at depth want in display order within node's subtree (node at depth); subtrees are not
// entered below want, so the search touches no node deeper than the one it looks for.
dirnode* firstAtDepth(dirnode* node, int depth, int want)
{
    if (depth == want) return node;
    if (!showsSubdirs(node)) return nullptr;
    for (auto& child : node->subdirs)
        if (dirnode* hit = firstAtDepth(child.get(), depth + 1, want)) return hit;
    return nullptr;
}

// The last node at depth want in display order within node's subtree.
dirnode* lastAtDepth(dirnode* node, int depth, int want)
{
    if (depth == want) return node;
    if (!showsSubdirs(node)) return nullptr;
    for (auto it = node->subdirs.rbegin(); it != node->subdirs.rend(); ++it)
        if (dirnode* hit = lastAtDepth(it->get(), depth + 1, want)) return hit;
    return nullptr;
}

// The first node after node in display order at node's own depth. Everything after node's subtree lies
// in the subtrees of the later siblings of node's ancestors; node has no later sibling itself.
dirnode* nextAtSameDepth(dirnode* node)
{
    const int want = nodeDepth(node);
    int depth = want - 1;
    for (dirnode* a = node->parent; a; a = a->parent, --depth)
        for (dirnode* s = a->down; s; s = s->down)
            if (dirnode* hit = firstAtDepth(s, depth, want)) return hit;
    return nullptr;
}

// The nearest node before node in display order at node's own depth; node has no earlier sibling.
dirnode* prevAtSameDepth(dirnode* node)
{
    const int want = nodeDepth(node);
    int depth = want - 1;
    for (dirnode* a = node->parent; a; a = a->parent, --depth)
        for (dirnode* s = a->up; s; s = s->up)
            if (dirnode* hit = lastAtDepth(s, depth, want)) return hit;
    return nullptr;
}

void foldBelow(dirnode* node, bool value)
{
    if (node->subdirs.empty()) return;
    node->fold = value;
    for (auto& child : node->subdirs)
        foldBelow(child.get(), value);
}

} // namespace

dirnode* nextNode(dirnode* node, int flags)
{
    if (!node) return nullptr;
    if (dirnode* child = firstVisibleChild(node)) return child;
    if (altNav(flags)) return node;
    for (dirnode* n = node; n; n = n->parent)
        if (n->down) return n->down;
    return node;
}

dirnode* prevNode(dirnode* node)
{
    // Before a later sibling comes the last line of its elder sibling's subtree, whose right end is that
    // subtree's last node; before a first subdir comes its parent.
    if (!node) return nullptr;
    if (node->up) return lastDescendant(node->up);
    return node->parent ? node->parent : node;
}

int nodeDepth(const dirnode* node)
{
    int depth = 0;
    for (; node && node->parent; node = node->parent)
        ++depth;
    return depth;
}

int32_t relayoutView(dirnode* node, int flags)
{
    dirnode* root = dirnodeRoot(node);
    if (!root) return 0;
    layoutTree(root, flags);
    return lastNode(root)->y;
}

dirnode* goLeft(dirnode* node, int flags, int32_t& bottom)
{
    if (!node) return nullptr;
    if (compactAltNav(flags) && showsSubdirs(node)) {
        setFold(node, true, flags, bottom);
        return node;
    }
    return node->parent ? node->parent : node;
}

dirnode* goRight(dirnode* node, int flags, int32_t& bottom)
{
    if (!node) return nullptr;
    if (node->fold) setFold(node, false, flags, bottom);
    return nextNode(node, flags);
}

dirnode* goDown(dirnode* node, int flags, int32_t bottom)
{
    if (!node) return nullptr;
    if (compactAltNav(flags)) return goLines(node, 1, bottom);
    if (node->down) return node->down;
    if (altNav(flags)) return node;
    if (dirnode* hit = nextAtSameDepth(node)) return hit;
    return nextNode(node, 0);
}

dirnode* goUp(dirnode* node, int flags)
{
    if (!node) return nullptr;
    if (compactAltNav(flags)) return goLines(node, -1, node->y);
    if (node->up) return node->up;
    if (altNav(flags)) return node;
    if (dirnode* hit = prevAtSameDepth(node)) return hit;
    return prevNode(node);
}

dirnode* goLineStart(dirnode* node)
{
    if (!node) return nullptr;
    dirnode* first = firstNodeOnLine(node, node->y);
    return first ? first : node;
}

dirnode* goLineEnd(dirnode* node, int flags)
{
    return endOfLine(node, flags);
}

dirnode* goViewRoot(dirnode* node)
{
    return dirnodeRoot(node);
}

dirnode* goLastNode(dirnode* node)
{
    return lastNode(node);
}

dirnode* goLines(dirnode* node, int32_t lines, int32_t bottom)
{
    if (!node) return nullptr;
    const int64_t wanted = static_cast<int64_t>(node->y) + lines;
    const int32_t line = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, std::max<int32_t>(bottom, 0)));
    dirnode* first = firstNodeOnLine(node, line);
    return first ? first : node;
}

void setFold(dirnode* node, bool value, int flags, int32_t& bottom)
{
    if (!dirnodeHasSubdirs(node)) return;
    node->fold = value;
    bottom = relayoutView(node, flags);
}

void foldSubdirLevel(dirnode* node, int flags, int32_t& bottom)
{
    if (!showsSubdirs(node)) return;
    for (auto& child : node->subdirs)
        if (!child->subdirs.empty()) child->fold = true;
    bottom = relayoutView(node, flags);
}

void foldCurrentLevel(dirnode* node, int flags, int32_t& bottom)
{
    if (node && node->parent) foldSubdirLevel(node->parent, flags, bottom);
}

void setFoldBelow(dirnode* node, bool value, int flags, int32_t& bottom)
{
    if (!node) return;
    foldBelow(node, value);
    node->fold = false;
    bottom = relayoutView(node, flags);
}

void unfoldAll(dirnode* node, int flags, int32_t& bottom)
{
    setFoldBelow(dirnodeRoot(node), false, flags, bottom);
}

dirnode* foldBelowTarget(dirnode* node)
{
    return node && node->parent ? node->parent : node;
}

std::unique_ptr<dirnode> newZoomStack()
{
    return dirnodeNew(nullptr, nullptr, nullptr);
}

void zoomIn(dirnode* stack, dirnode* node, int flags, int32_t& bottom)
{
    if (!stack || !node || !node->parent) return;
    std::unique_ptr<dirnode> entry = dirnodeNew(node->parent, node->up, node->down);
    setDirnodeName(getNodePath(node), entry.get());
    addToDirnode(std::move(entry), stack);
    // Only the node's own links are cut: it stays in its parent's array and its siblings still point at
    // it, so zooming out needs nothing but the saved links.
    node->parent = node->up = node->down = nullptr;
    node->x = node->y = 0;
    bottom = relayoutView(node, flags);
}

void zoomOut(dirnode* stack, dirnode* node, int flags, int32_t& bottom)
{
    if (isEmptyDirnode(stack) || !node) return;
    const std::size_t last = stack->subdirs.size() - 1;
    const dirnode* entry = stack->subdirs[last].get();
    dirnode* zoomed = dirnodeRoot(node);
    zoomed->parent = entry->parent;
    zoomed->up = entry->up;
    zoomed->down = entry->down;
    removeFromDirnode(last, stack);
    dirnode* root = dirnodeRoot(zoomed);
    root->x = root->y = 0;
    bottom = relayoutView(root, flags);
}

std::string getZoomPrefix(const dirnode* stack)
{
    std::string prefix;
    const uint32_t n = getSizeOfDirnode(stack);
    for (uint32_t i = 0; i < n; ++i) {
        const text& name = stack->subdirs[i]->name;
        if (prefix.size() + name.size() < QOP_MAXPATH) prefix += name;
        if (i + 1 < n) boundedAppend(prefix, "/");
    }
    return prefix;
}
