#include "browser/layout.h"

#include "browser/flags.h"
#include "display/width.h"
#include "sys/messages.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

namespace {

bool compact(int browser_flags)
{
    return (browser_flags & BROWSER_COMPACT) != 0;
}

// Column step from a node to its subdirs beyond the parent's own label; three more when every
// line-drawing cell takes two columns.
int32_t extraStep(int browser_flags)
{
    return wideDrawing(browser_flags) ? 3 : 0;
}

void layoutCompact(DirNode* node, int browser_flags, int32_t& counter)
{
    if (!showsSubdirs(node)) return;
    const int32_t x = node->x() + 4 + extraStep(browser_flags);
    for (DirNode* child : node->children()) {
        ++counter;
        child->setX(x);
        child->setY(counter);
        layoutCompact(child, browser_flags, counter);
    }
}

void layoutWide(DirNode* node, int browser_flags, int32_t& counter)
{
    if (!showsSubdirs(node)) return;
    const int32_t x = node->x() + displayWidth(node->name()) + 5 + extraStep(browser_flags);
    for (DirNode* child : node->children()) {
        child->setX(x);
        child->setY(counter);
        layoutWide(child, browser_flags, counter);
        ++counter;
    }
    --counter;
}

// Both builders write a line from right to left; each piece goes in reversed and the whole line is
// turned round at the end, which keeps a deep line linear in its length.
void putReversed(std::string& line, const std::string& piece)
{
    line.append(piece.rbegin(), piece.rend());
}

void putLabel(std::string& seg, const DirNode* node, const DirNode* current)
{
    const bool marked = node == current;
    seg += marked ? CELL_MARK_ON : ' ';
    // A control byte in a name would be taken for a line cell, or reach the terminal: it shows as '?'.
    for (char c : node->name())
        seg += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    seg += marked ? CELL_MARK_OFF : ' ';
}

// The segment of an ancestor whose subdirs lead to line `line`: blanks under its label, then its part of
// the connector. `above` is the line of the node added before (its child on the path), `childFolded`
// that node's fold.
void wideSegment(std::string& seg, const DirNode* n, int32_t line, int32_t above, bool childFolded,
                 const DirNode* current)
{
    auto pad = [&] { seg.append(static_cast<std::size_t>(displayWidth(n->name())), ' '); };
    auto cells = [&](std::initializer_list<char> cs) { seg.append(cs.begin(), cs.end()); };
    if (!showsSubdirs(n)) {
        putLabel(seg, n, current);
    } else if (n->size() == 1) {
        if (n->y() == line) {
            putLabel(seg, n, current);
            cells({CELL_HLINE, CELL_HLINE, CELL_HLINE});
        } else {
            pad();
            cells({' ', CELL_BLANK, CELL_BLANK, CELL_BLANK, ' '});
        }
    } else if (n->y() == above) {
        if (n->y() == line) {
            putLabel(seg, n, current);
            cells({CELL_HLINE, CELL_DOWN_TEE, CELL_HLINE});
        } else {
            pad();
            cells({' ', CELL_BLANK, CELL_VLINE, CELL_BLANK, ' '});
        }
    } else if (n->lastChild()->y() == above) {
        pad();
        if (above == line)
            cells({' ', CELL_BLANK, CELL_CORNER, CELL_HLINE});
        else
            cells({' ', CELL_BLANK, CELL_BLANK, CELL_BLANK, ' '});
    } else {
        pad();
        if (above == line)
            cells({' ', CELL_BLANK, CELL_TEE, CELL_HLINE});
        else
            cells({' ', CELL_BLANK, CELL_VLINE, CELL_BLANK, ' '});
    }
    // The connector that leads straight into a folded child ends in a plus sign.
    if (childFolded && seg.back() == CELL_HLINE) seg.back() = '+';
}

const std::string* wideLine(const DirNode* node, int32_t line, const DirNode* current, std::string& out,
                            std::string& seg)
{
    out.clear();
    int32_t above = line;
    bool childFolded = false;
    for (const DirNode* n = node; n; n = n->parent()) {
        if (n->name().size() + out.size() + 8 > TREE_LINE_SIZE) {
            out = "Qop: error: path too long";
            return &out;
        }
        seg.clear();
        wideSegment(seg, n, line, above, childFolded, current);
        putReversed(out, seg);
        if (!n->parent()) {
            // Tees and corners are one cell shorter than the pieces above them; one blank in front of
            // every line below the first keeps the vertical lines under their down-tees.
            if (line != 0) out += ' ';
            break;
        }
        above = n->y();
        childFolded = n->fold();
    }
    std::reverse(out.begin(), out.end());
    return &out;
}

const std::string* compactLine(const DirNode* node, const DirNode* current, std::string& out,
                               std::string& seg)
{
    out.clear();
    seg.clear();
    putLabel(seg, node, current);
    putReversed(out, seg);
    if (node->parent()) {
        const char last = node->fold() ? '+' : CELL_HLINE;
        const char piece[] = {' ', node->down() ? CELL_TEE : CELL_CORNER, CELL_HLINE, last};
        out.append(std::rbegin(piece), std::rend(piece));
    }
    for (const DirNode* m = node->parent(); m && m->parent(); m = m->parent()) {
        const char piece[] = {' ', m->down() ? CELL_VLINE : CELL_BLANK, CELL_BLANK, CELL_BLANK};
        out.append(std::rbegin(piece), std::rend(piece));
    }
    std::reverse(out.begin(), out.end());
    return &out;
}

// The last sibling of node whose line is not below line: the down links are followed, by a binary
// search over the family by position when node heads a big one (siblings lie on increasing lines).
DirNode* lastSiblingUpTo(DirNode* node, int32_t line)
{
    const DirNode* parent = node->parent();
    if (parent && parent->size() > 8 && parent->firstChild() == node) {
        std::size_t lo = 0, hi = parent->size(); // the answer is below hi and at or above lo
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (parent->child(mid)->y() <= line)
                lo = mid;
            else
                hi = mid;
        }
        return parent->child(lo);
    }
    while (node->down() && node->down()->y() <= line)
        node = node->down();
    return node;
}

DirNode* lastSibling(DirNode* node)
{
    const DirNode* parent = node->parent();
    if (parent && parent->firstChild() == node) return parent->lastChild();
    while (node->down())
        node = node->down();
    return node;
}

} // namespace

bool wideDrawing(int browser_flags)
{
    return (browser_flags & (BROWSER_CJK | BROWSER_ASCII)) == BROWSER_CJK;
}

char asciiCell(char c)
{
    switch (c) {
    case CELL_HLINE:
        return '-';
    case CELL_VLINE:
        return '|';
    case CELL_TEE:
        return '|';
    case CELL_CORNER:
        return '`';
    case CELL_DOWN_TEE:
        return '+';
    case CELL_MARK_ON:
        return '<';
    case CELL_MARK_OFF:
        return '>';
    case CELL_BLANK:
        return ' ';
    default:
        return c;
    }
}

bool showsSubdirs(const DirNode* node)
{
    return node && !node->fold() && node->size() != 0;
}

DirNode* firstVisibleChild(const DirNode* node)
{
    return showsSubdirs(node) ? node->firstChild() : nullptr;
}

void layoutTree(DirNode* start, int browser_flags)
{
    if (!start) return;
    int32_t counter = start->y();
    if (compact(browser_flags))
        layoutCompact(start, browser_flags, counter);
    else
        layoutWide(start, browser_flags, counter);
}

const std::string* TreeLineBuilder::build(const DirNode* node, int32_t line, const DirNode* current,
                                          int browser_flags)
{
    if (!node) return nullptr;
    if (out_.capacity() < TREE_LINE_SIZE) out_.reserve(TREE_LINE_SIZE);
    return compact(browser_flags) ? compactLine(node, current, out_, seg_)
                                  : wideLine(node, line, current, out_, seg_);
}

DirNode* firstNodeOnLine(DirNode* view, int32_t line)
{
    DirNode* node = dirnodeRoot(view);
    while (node) {
        node = lastSiblingUpTo(node, line);
        if (node->y() == line) return node;
        node = firstVisibleChild(node);
    }
    return nullptr;
}

DirNode* endOfLine(DirNode* node, int browser_flags)
{
    if (!node || compact(browser_flags)) return node;
    while (showsSubdirs(node))
        node = node->firstChild();
    return node;
}

DirNode* lastNodeOnLine(DirNode* view, int32_t line, int browser_flags)
{
    return endOfLine(firstNodeOnLine(view, line), browser_flags);
}

DirNode* lastNode(DirNode* view)
{
    DirNode* node = dirnodeRoot(view);
    if (!node) return nullptr;
    for (;;) {
        node = lastSibling(node);
        DirNode* child = firstVisibleChild(node);
        if (!child) return node;
        node = child;
    }
}

namespace {

// Prints the line of node (which ends it) to standard output in ASCII, then a newline.
void dumpTreeLine(const DirNode* node, int browser_flags, TreeLineBuilder& builder, std::string& ascii)
{
    const std::string* line = builder.build(node, node ? node->y() : 0, nullptr, browser_flags);
    if (!line) return;
    ascii.assign(*line);
    for (char& c : ascii)
        c = asciiCell(c);
    printMsg("%s\n", ascii.c_str());
}

void dumpBelow(const DirNode* node, int browser_flags, TreeLineBuilder& builder, std::string& ascii)
{
    if (compact(browser_flags)) {
        dumpTreeLine(node, browser_flags, builder, ascii);
    } else if (node->size() == 0) {
        dumpTreeLine(node, browser_flags, builder, ascii);
        return;
    }
    for (const DirNode* child : node->children())
        dumpBelow(child, browser_flags, builder, ascii);
}

} // namespace

void dumpTree(const DirNode* node, int browser_flags)
{
    if (!node) return;
    TreeLineBuilder builder;
    std::string ascii;
    dumpBelow(node, browser_flags, builder, ascii);
}
