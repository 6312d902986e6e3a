// Moving the current node through the laid-out view of the tree browser, folding and unfolding
// directories, and zooming into a subtree. Plain tree operations: nothing here draws.
#pragma once

#include "browser/tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Display order is the pre-order of the visible nodes of the view (the tree below dirnodeRoot).

// The next node in display order; with BROWSER_ALT_NAV in flags only the first visible child. The
// node itself when there is none.
DirNode* nextNode(DirNode* node, int flags);
// The previous node in display order; the node itself at the root of the view.
DirNode* prevNode(DirNode* node);
// Number of ancestors up to the root of the view.
int nodeDepth(const DirNode* node);

// Lays the view of node out again from its root and gives the new bottom line (the last line number).
int32_t relayoutView(DirNode* node, int flags);

// Moves: each gives the new current node, never null for a node that exists. height is the number of
// rows of the tree window; bottom the last line of the view, updated when a move folds (compact
// alternative navigation) or unfolds (right on a folded node).
DirNode* goLeft(DirNode* node, int flags, int32_t& bottom);
DirNode* goRight(DirNode* node, int flags, int32_t& bottom);
DirNode* goUp(DirNode* node, int flags);
DirNode* goDown(DirNode* node, int flags, int32_t bottom);
DirNode* goLineStart(DirNode* node);
DirNode* goLineEnd(DirNode* node, int flags);
DirNode* goViewRoot(DirNode* node);
DirNode* goLastNode(DirNode* node);
// The first node of the line lines below (negative: above) the node's line, kept within 0 and bottom.
DirNode* goLines(DirNode* node, int32_t lines, int32_t bottom);

// Folding. Each lays the view out again when it changes anything, and updates bottom.
void setFold(DirNode* node, bool value, int flags, int32_t& bottom);
// Folds every subdir of node that has subdirs; nothing when node does not show its subdirs.
void foldSubdirLevel(DirNode* node, int flags, int32_t& bottom);
// Folds node and its siblings that have subdirs; nothing at the root of the view.
void foldCurrentLevel(DirNode* node, int flags, int32_t& bottom);
// Gives value to the fold of node and every node with subdirs below it, folded or not, then unfolds
// node itself.
void setFoldBelow(DirNode* node, bool value, int flags, int32_t& bottom);
void unfoldAll(DirNode* node, int flags, int32_t& bottom);
// The node whose subtree the keys w and y fold and unfold: the parent, or node at the root of the view.
DirNode* foldBelowTarget(DirNode* node);

// Zooming. The zoom stack holds one entry per zoom, newest last: the full path the zoomed node had and
// its parent from before.
struct ZoomEntry
{
    std::string path;
    DirNode* parent;
};
using ZoomStack = std::vector<ZoomEntry>;
std::unique_ptr<ZoomStack> newZoomStack();
// Makes node the root of the view (nothing when it is the root already).
void zoomIn(ZoomStack* stack, DirNode* node, int flags, int32_t& bottom);
// Undoes the last zoom (nothing when the stack is empty); node stays current.
void zoomOut(ZoomStack* stack, DirNode* node, int flags, int32_t& bottom);
// The saved paths of the zoom stack joined by '/': the path of the view's root from the real root.
std::string getZoomPrefix(const ZoomStack* stack);
