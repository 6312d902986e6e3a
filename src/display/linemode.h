// Choosing among matches on the console: a numbered list answered by number, a plain dump, just-go.
#pragma once

#include "stack/stack.h"
#include "treefile/pathlist.h"

// Output modes of the choosers: -o uses the console, -od and --to-stdout only print.
enum : int { STDOUT_USE = 1, STDOUT_DUMP = 2 };

// List mode (list given): the number typed (1 = first of the sorted list), -1 in dump mode.
// Stack mode (list null): the chosen dir position of the stack, now its current entry, or -1.
int chooseLineMode(MatchList* list, QopStack* stack, int perfect, int stdout_mode);
// The leading decimal number of one line of standard input; 0 for none.
int readNumber();
// Just-go: the position (from 1) of the match after the current directory in the sorted list,
// wrapping round to the first.
int chooseNextMatch(MatchList* list);
