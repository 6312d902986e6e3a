/*
 * Finds directories of the view by wildcard pattern. Both directions share one loop, which
 * compiles the pattern once into a NodeMatcher and follows a step function from node to node. The
 * step functions join the ends of display order into a ring, which brings a fruitless search back
 * to its start.
 */
#include "browser/search.h"

#include "browser/layout.h"
#include "browser/navigate.h"
#include "match/wildcard.h"
#include "sys/locale.h"
#include "sys/pathbuf.h"

namespace {

// The full pattern's buffer: one star, the pattern and a star in 257 bytes, terminator included.
constexpr std::size_t FULL_PATTERN_SIZE = 257;

template <typename Step>
DirNode* search(std::string_view pattern, DirNode* start, bool exact, bool ignoreCase, bool ignoreDiacritics,
                Step step)
{
    if (!start) return nullptr;
    const NodeMatcher matcher(pattern, exact, ignoreCase, ignoreDiacritics);
    DirNode* n = start;
    do {
        // Steps before it tests, so start comes last and is returned without being matched.
        n = step(n);
    } while (n != start && !matcher.matches(n));
    return n;
}

} // namespace

NodeMatcher::NodeMatcher(std::string_view pattern, bool exact, bool ignoreCase, bool ignoreDiacritics)
{
    boundedCopy(full_, "*", FULL_PATTERN_SIZE);
    boundedAppend(full_, pattern, FULL_PATTERN_SIZE);
    if (!exact) boundedAppend(full_, "*", FULL_PATTERN_SIZE);
    const std::size_t slash = full_.rfind('/');
    // For foo/ba the full pattern is *foo/ba* and the name part ba*. Without a slash only the
    // leading star is skipped, so ba also gives ba*.
    const std::size_t nameFrom = slash == std::string::npos ? 1 : slash + 1;
    // Compiled once for all the nodes, under the rules of matchesPatternFolded.
    const unsigned codepage = consoleCodePage();
    name_.emplace(std::string_view(full_).substr(nameFrom), ignoreCase, ignoreDiacritics, codepage);
    path_.emplace(full_, ignoreCase, ignoreDiacritics, codepage);
}

bool NodeMatcher::matches(const DirNode* node) const
{
    if (!node) return false;
    // The name goes first because the path costs a walk up to the root. Both tests are needed: for
    // ba the path alone would accept /bar/x.
    if (!name_->matches(node->name())) return false;
    nodePath(node, pathBuffer_);
    return path_->matches(pathBuffer_);
}

bool matchNode(std::string_view pattern, const DirNode* node, bool exact, bool ignoreCase,
               bool ignoreDiacritics)
{
    return NodeMatcher(pattern, exact, ignoreCase, ignoreDiacritics).matches(node);
}

DirNode* nextNodeWrap(DirNode* node)
{
    // Flags of 0 leave out BROWSER_ALT_NAV, which would confine the walk to first children.
    DirNode* next = nextNode(node, 0);
    return next == node ? dirnodeRoot(node) : next;
}

DirNode* prevNodeWrap(DirNode* node)
{
    return node && !node->parent() ? lastNode(node) : prevNode(node);
}

DirNode* searchForward(std::string_view pattern, DirNode* start, bool exact, bool ignoreCase,
                       bool ignoreDiacritics)
{
    return search(pattern, start, exact, ignoreCase, ignoreDiacritics, nextNodeWrap);
}

DirNode* searchBackward(std::string_view pattern, DirNode* start, bool exact, bool ignoreCase,
                        bool ignoreDiacritics)
{
    return search(pattern, start, exact, ignoreCase, ignoreDiacritics, prevNodeWrap);
}
