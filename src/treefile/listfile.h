// Whole list files: reading one into a PathList, writing one back.
#pragma once

#include "sys/file.h"
#include "treefile/pathlist.h"

#include <optional>
#include <string>
#include <string_view>

// Appends every non-empty line of the file, normalised, to set. Returns the encoding kind (0-3),
// or -1 when the file could not be opened (reported unless quiet).
int readListFile(const std::string& path, PathList& set, bool quiet);

// Writes the set's elements, one per line, as the new contents of a list file (updateDataFile). False
// once a write has failed (reported).
bool writeList(OutputFile& out, const PathList& set);

// The number (from 1) of the first non-empty line of treefile that does not begin with '/', which only a
// relative tree file may hold; 0 when there is none or the file cannot be read.
std::size_t firstNotAbsoluteLine(const std::string& treefile);

// Whether the file holds line as one of its lines, spelt as a tree file may hold it: after a byte-order
// mark, with a '/' behind it, ended by CR LF, or last without its line end. Nothing when the file cannot
// be read. When the line is not there and lastEnds is given, it says whether the file is empty or ends
// with a LF, so that the line can be appended to it. The shell hook asks at every directory change, in a file
// of a million lines: one substring search over blocks read into one buffer, not a look at every line.
std::optional<bool> fileListsLine(const std::string& path, std::string_view line, bool* lastEnds = nullptr);
