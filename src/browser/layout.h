// Laying the directory tree out in lines and columns, building the text of one display line, and the
// text dump of the whole tree. Plain data only: the screen maps the cell codes to what it draws.
#pragma once

#include "browser/tree.h"
#include "sys/pathbuf.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Cell codes of a tree line; every other byte of a line stands for itself.
inline constexpr char CELL_HLINE = 1;
inline constexpr char CELL_VLINE = 2;
inline constexpr char CELL_TEE = 3;
inline constexpr char CELL_CORNER = 4;
inline constexpr char CELL_DOWN_TEE = 5;
// Start and end of the current node's highlight, in place of the blanks in front of and behind its name.
inline constexpr char CELL_MARK_ON = 6;
inline constexpr char CELL_MARK_OFF = 7;
// A blank as wide as one line-drawing character.
inline constexpr char CELL_BLANK = 8;

// The size of the line buffers; a wide line that would not fit becomes an error text instead. A wide
// line of the longest path takes at most about 3.5 times its bytes (a one-byte name, its blanks and a
// connector of three cells for every two bytes of the path).
inline constexpr std::size_t TREE_LINE_SIZE = 4 * QOP_MAXPATH;

// Line-drawing characters take two columns: legacy CJK fonts, and only when not drawing in ASCII.
bool wideDrawing(int browser_flags);

// The character shown for a byte of a tree line in ASCII (with BROWSER_ASCII, and in the dump).
char asciiCell(char c);

bool showsSubdirs(const DirNode* node);
// The first subdir of an unfolded node; null when folded or without subdirs.
DirNode* firstVisibleChild(const DirNode* node);

// Sets x and y of every visible node below start, whose own x and y the caller has set.
void layoutTree(DirNode* start, int browser_flags);

// Builds display lines into buffers of its own, reused from line to line: a screen or a dump of a
// million lines allocates nothing per line.
class TreeLineBuilder
{
  public:
    // The line numbered line, built leftwards from node (the node at its right end) to the root of the
    // view, with current marked when it is on the line; valid until the next call. Null for a null node.
    const std::string* build(const DirNode* node, int32_t line, const DirNode* current, int browser_flags);

  private:
    std::string out_, seg_;
};

// Line queries, all in the view of the node given (its dirnodeRoot).
DirNode* firstNodeOnLine(DirNode* view, int32_t line);
// The node at the right end of node's line, from node onwards (compact tree: node itself).
DirNode* endOfLine(DirNode* node, int browser_flags);
DirNode* lastNodeOnLine(DirNode* view, int32_t line, int browser_flags);
// The last visible node in display order; its y is the bottom line of the view.
DirNode* lastNode(DirNode* view);

// Prints the laid-out tree below and including node, top to bottom.
void dumpTree(const DirNode* node, int browser_flags);
