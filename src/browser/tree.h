// The in-memory directory tree of the browser: nodes, their container operations, building, sorting,
// finding a path and turning a node back into a path.
#pragma once

#include "treefile/nameset.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One directory. A node owns its subdirectories, so dropping a node drops its whole subtree; parent, up
// and down are plain links. up and down chain the siblings in the order of their parent's subdirs.
struct dirnode
{
    text name;
    int32_t x = 0;
    int32_t y = 0;
    dirnode* parent = nullptr;
    std::vector<std::unique_ptr<dirnode>> subdirs;
    dirnode* up = nullptr;
    dirnode* down = nullptr;
    bool fold = false;

    uint32_t size() const { return static_cast<uint32_t>(subdirs.size()); }

    // Nodes come from large blocks that live until the program ends: a tree of a million directories
    // is built once per run, and a million separate allocations and page faults were most of its cost.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
};

// Container operations. Every one accepts a null node: getters then give 0 or null, the rest do nothing.
std::unique_ptr<dirnode> dirnodeNew(dirnode* parent, dirnode* up, dirnode* down);

const text* getDirnodeName(const dirnode* node);
int32_t getDirnodeX(const dirnode* node);
int32_t getDirnodeY(const dirnode* node);
dirnode* getDirnodeParent(const dirnode* node);
dirnode* getDirnodeUp(const dirnode* node);
dirnode* getDirnodeDown(const dirnode* node);
bool getDirnodeFold(const dirnode* node);
void setDirnodeName(std::string_view name, dirnode* node);
void setDirnodeX(int32_t x, dirnode* node);
void setDirnodeY(int32_t y, dirnode* node);
void setDirnodeParent(dirnode* parent, dirnode* node);
void setDirnodeUp(dirnode* up, dirnode* node);
void setDirnodeDown(dirnode* down, dirnode* node);
void setDirnodeFold(bool fold, dirnode* node);

uint32_t getSizeOfDirnode(const dirnode* node);
dirnode* elementAtDirnode(std::size_t position, const dirnode* node);
bool isEmptyDirnode(const dirnode* node);
bool dirnodeHasParent(const dirnode* node);
bool dirnodeHasSubdirs(const dirnode* node);
// The topmost ancestor (the node itself when it has no parent).
dirnode* dirnodeRoot(dirnode* node);
// Exact resize: new slots are empty, slots cut off are destroyed with their subtrees.
void setSizeOfDirnode(dirnode* node, std::size_t size);
// Appends the element; its own links are the caller's business.
void addToDirnode(std::unique_ptr<dirnode> element, dirnode* node);
// Stores the element at position, growing the array to position + 1 when needed.
void putElementAtDirnode(std::unique_ptr<dirnode> element, std::size_t position, dirnode* node);
// Takes the element at position out; later elements move forward and no link changes. The element is
// handed back to the caller intact (null for a position beyond the end).
std::unique_ptr<dirnode> removeFromDirnode(std::size_t position, dirnode* node);

// Tree operations.
std::unique_ptr<dirnode> createRootNode();
// Position of the child with exactly that name, or -1.
long findSubdir(std::string_view name, const dirnode* node);
// Inserts the path's components below node, reusing the children that exist. Empty components
// (leading, trailing and doubled '/') are skipped.
void addPathToTree(std::string_view path, dirnode* node);
// Inserts every non-empty line of a tree file, normalised, below root. A file that cannot be opened
// adds nothing (its open reports it unless quiet).
void buildTreeFromFile(const std::string& path, dirnode* root, bool quiet);
// Sorts the list, then inserts its entries in that order below root.
void buildTreeFromList(nameset& list, dirnode* root);
// Orders every family of siblings below node by name, byte-wise.
void sortSubdirs(dirnode* node);
void sortTree(dirnode* node);
// The deepest node along path, searched from the root of node's tree.
dirnode* locatePath(std::string_view path, dirnode* node);
// "/" followed by the names from below the root down to the node, in a buffer that the next call
// overwrites; "/" for a node without parent.
const text& getNodePath(const dirnode* node);
