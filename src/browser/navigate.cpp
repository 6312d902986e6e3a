#include "browser/navigate.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "sys/messages.h"

#include <algorithm>
#include <new>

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
DirNode* lastDescendant(DirNode* node)
{
    while (showsSubdirs(node))
        node = node->lastChild();
    return node;
}

// The first node at depth want in display order within node's subtree (node at depth); subtrees are not
// entered below want, so the search touches no node deeper than the one it looks for.
DirNode* firstAtDepth(DirNode* node, int depth, int want)
{
    if (depth == want) return node;
    if (!showsSubdirs(node)) return nullptr;
    for (DirNode* child : node->children())
        if (DirNode* hit = firstAtDepth(child, depth + 1, want)) return hit;
    return nullptr;
}

// The last node at depth want in display order within node's subtree.
DirNode* lastAtDepth(DirNode* node, int depth, int want)
{
    if (depth == want) return node;
    if (!showsSubdirs(node)) return nullptr;
    // Backwards through the family: the last child, then each one's elder sibling up to the first.
    DirNode* child = node->lastChild();
    for (;;) {
        if (DirNode* hit = lastAtDepth(child, depth + 1, want)) return hit;
        if (child == node->firstChild()) return nullptr;
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a node that shows subdirectories has some
        child = child->prevInFamily();
    }
    return nullptr;
}

// The first node after node in display order at node's own depth. Everything after node's subtree lies
// in the subtrees of the later siblings of node's ancestors; node has no later sibling itself.
DirNode* nextAtSameDepth(DirNode* node)
{
    const int want = nodeDepth(node);
    int depth = want - 1;
    for (DirNode* a = node->parent(); a; a = a->parent(), --depth)
        for (DirNode* s = a->down(); s; s = s->down())
            if (DirNode* hit = firstAtDepth(s, depth, want)) return hit;
    return nullptr;
}

// The nearest node before node in display order at node's own depth; node has no earlier sibling.
DirNode* prevAtSameDepth(DirNode* node)
{
    const int want = nodeDepth(node);
    int depth = want - 1;
    for (DirNode* a = node->parent(); a; a = a->parent(), --depth)
        for (DirNode* s = a->up(); s; s = s->up())
            if (DirNode* hit = lastAtDepth(s, depth, want)) return hit;
    return nullptr;
}

void foldBelow(DirNode* node, bool value)
{
    if (node->size() == 0) return;
    node->setFold(value);
    for (DirNode* child : node->children())
        foldBelow(child, value);
}

} // namespace

DirNode* nextNode(DirNode* node, int flags)
{
    if (!node) return nullptr;
    if (DirNode* child = firstVisibleChild(node)) return child;
    if (altNav(flags)) return node;
    for (DirNode* n = node; n; n = n->parent())
        if (DirNode* down = n->down()) return down;
    return node;
}

DirNode* prevNode(DirNode* node)
{
    // Before a later sibling comes the last line of its elder sibling's subtree, whose right end is that
    // subtree's last node; before a first subdir comes its parent.
    if (!node) return nullptr;
    if (DirNode* up = node->up()) return lastDescendant(up);
    DirNode* parent = node->parent();
    return parent ? parent : node;
}

int nodeDepth(const DirNode* node)
{
    int depth = 0;
    for (; node && node->parent(); node = node->parent())
        ++depth;
    return depth;
}

int32_t relayoutView(DirNode* node, int flags)
{
    DirNode* root = dirnodeRoot(node);
    if (!root) return 0;
    layoutTree(root, flags);
    return lastNode(root)->y();
}

DirNode* goLeft(DirNode* node, int flags, int32_t& bottom)
{
    if (!node) return nullptr;
    if (compactAltNav(flags) && showsSubdirs(node)) {
        setFold(node, true, flags, bottom);
        return node;
    }
    DirNode* parent = node->parent();
    return parent ? parent : node;
}

DirNode* goRight(DirNode* node, int flags, int32_t& bottom)
{
    if (!node) return nullptr;
    if (node->fold()) setFold(node, false, flags, bottom);
    return nextNode(node, flags);
}

DirNode* goDown(DirNode* node, int flags, int32_t bottom)
{
    if (!node) return nullptr;
    if (compactAltNav(flags)) return goLines(node, 1, bottom);
    if (DirNode* down = node->down()) return down;
    if (altNav(flags)) return node;
    if (DirNode* hit = nextAtSameDepth(node)) return hit;
    return nextNode(node, 0);
}

DirNode* goUp(DirNode* node, int flags)
{
    if (!node) return nullptr;
    if (compactAltNav(flags)) return goLines(node, -1, node->y());
    if (DirNode* up = node->up()) return up;
    if (altNav(flags)) return node;
    if (DirNode* hit = prevAtSameDepth(node)) return hit;
    return prevNode(node);
}

DirNode* goLineStart(DirNode* node)
{
    if (!node) return nullptr;
    DirNode* first = firstNodeOnLine(node, node->y());
    return first ? first : node;
}

DirNode* goLineEnd(DirNode* node, int flags)
{
    return endOfLine(node, flags);
}

DirNode* goViewRoot(DirNode* node)
{
    return dirnodeRoot(node);
}

DirNode* goLastNode(DirNode* node)
{
    return lastNode(node);
}

DirNode* goLines(DirNode* node, int32_t lines, int32_t bottom)
{
    if (!node) return nullptr;
    const int64_t wanted = static_cast<int64_t>(node->y()) + lines;
    const int32_t line = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, std::max<int32_t>(bottom, 0)));
    DirNode* first = firstNodeOnLine(node, line);
    return first ? first : node;
}

void setFold(DirNode* node, bool value, int flags, int32_t& bottom)
{
    if (!dirnodeHasSubdirs(node)) return;
    node->setFold(value);
    bottom = relayoutView(node, flags);
}

void foldSubdirLevel(DirNode* node, int flags, int32_t& bottom)
{
    if (!showsSubdirs(node)) return;
    for (DirNode* child : node->children())
        if (child->size() != 0) child->setFold(true);
    bottom = relayoutView(node, flags);
}

void foldCurrentLevel(DirNode* node, int flags, int32_t& bottom)
{
    if (node && node->parent()) foldSubdirLevel(node->parent(), flags, bottom);
}

void setFoldBelow(DirNode* node, bool value, int flags, int32_t& bottom)
{
    if (!node) return;
    foldBelow(node, value);
    node->setFold(false);
    bottom = relayoutView(node, flags);
}

void unfoldAll(DirNode* node, int flags, int32_t& bottom)
{
    setFoldBelow(dirnodeRoot(node), false, flags, bottom);
}

DirNode* foldBelowTarget(DirNode* node)
{
    return node && node->parent() ? node->parent() : node;
}

std::unique_ptr<ZoomStack> newZoomStack()
{
    return std::make_unique<ZoomStack>();
}

void zoomIn(ZoomStack* stack, DirNode* node, int flags, int32_t& bottom)
{
    if (!stack || !node || !node->parent()) return;
    try {
        stack->push_back(ZoomEntry{getNodePath(node), node->parent()});
    } catch (const std::bad_alloc&) {
        fatalAllocation("addToDirnode()");
    }
    // Only the node's own link is cut: it stays in its family, whose links run on through it, so
    // zooming out needs nothing but the saved parent.
    node->setParent(nullptr);
    node->setX(0);
    node->setY(0);
    bottom = relayoutView(node, flags);
}

void zoomOut(ZoomStack* stack, DirNode* node, int flags, int32_t& bottom)
{
    if (!stack || stack->empty() || !node) return;
    DirNode* zoomed = dirnodeRoot(node);
    zoomed->setParent(stack->back().parent);
    stack->pop_back();
    DirNode* root = dirnodeRoot(zoomed);
    root->setX(0);
    root->setY(0);
    bottom = relayoutView(root, flags);
}

std::string getZoomPrefix(const ZoomStack* stack)
{
    std::string prefix;
    if (!stack) return prefix;
    for (std::size_t i = 0; i < stack->size(); ++i) {
        const std::string& name = (*stack)[i].path;
        prefix += name;
        if (i + 1 < stack->size()) prefix += '/';
    }
    return prefix;
}
