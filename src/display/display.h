// Choosing one of several matches, or an entry of the stack: full screen when the terminal allows it,
// otherwise on the console.
#pragma once

#include "stack/stack.h"
#include "treefile/pathlist.h"

// How the full screen's filter mode compares typed words with entries (the query's rules), and whether
// the chooser opens in it.
struct FilterOptions
{
    bool ignoreCase = true;
    bool ignoreDiacritics = false;
    bool startFiltering = false;
    // The list is ranked, best first: the chooser opens on its first page, the best entry marked.
    bool ranked = false;
};

// The number (from 1, in sorted order) of the chosen entry; anything else means nothing was chosen.
// stdout_mode 0 tries the full screen first; any other mode uses the console at once.
int chooseMatch(MatchList& list, bool perfect, bool numbers, int stdout_mode,
                const FilterOptions& filter = {});
// Shows the stack (oldest first, the current entry marked) for a choice: the chosen dir position,
// now current, or a negative number when nothing was chosen.
int chooseFromStack(QopStack& stack, bool numbers, int stdout_mode, const FilterOptions& filter = {});

// How the full-screen chooser ended.
struct FullScreenChoice
{
    enum class Outcome {
        NoScreen,  // the screen cannot be used: the console chooser should take over
        Cancelled, // nothing was chosen
        Chosen,
    };
    Outcome outcome;
    // Chosen in list mode: first shown entry + chosen label, unchecked; in stack mode: the chosen dir
    // position, now current. Otherwise negative.
    int index = -1;
};

// The full-screen chooser over a list (sorted here) or, with list null, over the stack.
FullScreenChoice chooseFullScreen(MatchList* list, QopStack* stack, bool perfect, bool numbers,
                                  const FilterOptions& filter = {});
// Length in characters of the longest entry, at least 32.
int maxLength(const MatchList* list);
int maxLengthStack(const QopStack* s);

// Name and build of the curses library in use.
const char* cursesLibraryVersion();
