// Choosing one of several matches: the entry the request calls.
#pragma once

#include "treefile/nameset.h"

// The number (from 1, in sorted order) of the chosen entry; anything else means nothing was chosen.
int chooseMatch(nameset& list, int perfect, int numbers, int stdout_mode);
// Name and build of the curses library in use.
const char* cursesLibraryVersion();

struct QopStack;
// Shows the stack (oldest first, the current entry marked) for a choice: the chosen dir position,
// now current, or a negative number when nothing was chosen.
int stack_show(QopStack& stack, int numbers, int stdout_mode);
