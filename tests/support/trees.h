// Small directory trees for the browser's tests, built and laid out in memory.
#pragma once

#include "browser/layout.h"
#include "browser/tree.h"

#include <memory>
#include <string>
#include <vector>

inline std::unique_ptr<DirNode> treeOf(const std::vector<std::string>& paths, int flags = 0)
{
    auto root = createRootNode();
    for (const std::string& p : paths)
        addPathToTree(p, root.get());
    layoutTree(root.get(), flags);
    return root;
}

// c:/games/doom, c:/games/quake, c:/tmp and d:/data.
inline std::unique_ptr<DirNode> sample(int flags = 0)
{
    return treeOf({"c:/games/doom", "c:/games/quake", "c:/tmp", "d:/data"}, flags);
}

// The node of path, or the root for an empty path.
inline DirNode* at(DirNode* root, const std::string& path)
{
    return path.empty() ? root : locatePath(path, root);
}
