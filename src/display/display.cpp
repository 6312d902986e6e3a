#include "display/display.h"

#include "display/linemode.h"

#include <curses.h>

int chooseMatch(nameset& list, int perfect, int /*numbers*/, int stdout_mode)
{
    return chooseLineMode(&list, nullptr, perfect, stdout_mode);
}

const char* cursesLibraryVersion()
{
    return curses_version();
}

int stack_show(QopStack& stack, int /*numbers*/, int stdout_mode)
{
    return chooseLineMode(nullptr, &stack, 0, stdout_mode);
}
