// Small edits of tree files: adding the current directory, making and removing directories.
#pragma once

#include "sys/removetree.h"
#include "treefile/pathlist.h"

#include <string>
#include <vector>

// Appends the current directory (and with parents each directory above it, the root excepted).
void addCurPathToFile(const std::string& file, bool parents);
// Makes the directory and appends its absolute path to treefile.
void mkDirAndAdd(std::string& dir, const std::string& treefile);
// Removes the directory (with recursive, everything in it after confirmation) and takes it out of treefile.
// False when it was not removed (failure, refusal or a "no" to the question).
bool rmDirAndClean(std::string& dir, const std::string& treefile, bool recursive, bool assumeYes);
// Takes the path and everything below it out of the tree file, but for the directories left (a removal
// that went part of the way).
void rmDirFromTreeFile(const std::string& treefile, const std::string& path,
                       const std::vector<LeftDirectory>& left = {});
// Removes every element at or below path (literal, case-exact), but for the directories left.
void rmDirFromList(const std::string& path, PathList& set, const std::vector<LeftDirectory>& left = {});
