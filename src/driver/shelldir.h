// The directory in which the shell function has qop write its go script (`-G DIR`).
#pragma once

#include <string>

// A directory named as the shell functions name theirs ("shell." and the shell's process id) is made
// quietly for its owner alone, with its parents, when it is missing; and when it is new,
// the directories of shells that are gone (killed before their exit hook could run) are removed
// beside it. Any other directory is left to the go script's writer, which makes it and says so.
void prepareGoDirectory(const std::string& dir);
