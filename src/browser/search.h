// Finding directories of the tree browser's view by name: the incremental wildcard search of search mode
// and the moves to the next or previous directory of the same name.
#pragma once

#include "browser/tree.h"
#include "match/wildcard.h"

#include <optional>
#include <string>
#include <string_view>

// A pattern compiled once for matching many nodes (see matchNode).
class NodeMatcher
{
  public:
    NodeMatcher(std::string_view pattern, bool exact, bool ignoreCase, bool ignoreDiacritics);
    bool matches(const DirNode* node) const;

  private:
    std::string full_; // "*" + pattern, and "*" behind it unless exact
    // What the node's name must match (full_ behind its last '/') and what its path must match.
    std::optional<WildcardPattern> name_, path_;
    // The path of the node being tested, reused from node to node. Like the compiled patterns, which
    // fold into buffers of their own, a matcher serves one thread.
    mutable std::string pathBuffer_;
};

// Whether the node matches a typed pattern: its name begins with the part of the pattern behind the last
// '/' and its path in the view ('/' + names below the view's root) holds the whole pattern. With exact
// the name must match that part as a whole. The pattern's wildcards count in both tests.
bool matchNode(std::string_view pattern, const DirNode* node, bool exact, bool ignoreCase,
               bool ignoreDiacritics);

// The first matching node after start in display order, wrapping from the last node of the view to its
// root; start itself when no other node matches.
DirNode* searchForward(std::string_view pattern, DirNode* start, bool exact, bool ignoreCase,
                       bool ignoreDiacritics);
// The same backwards, wrapping from the root to the last node.
DirNode* searchBackward(std::string_view pattern, DirNode* start, bool exact, bool ignoreCase,
                        bool ignoreDiacritics);

DirNode* nextNodeWrap(DirNode* node);
DirNode* prevNodeWrap(DirNode* node);
