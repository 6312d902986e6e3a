// Keys of the full-screen views as plain data: the codes of keys that are no characters, which the
// terminal's key reader gives in place of curses' own.
#pragma once

// Every other key arrives as its character code (control keys as 1 to 31, Esc as 27).
enum TermKey : int {
    TKEY_UP = 0x110000,
    TKEY_DOWN,
    TKEY_LEFT,
    TKEY_RIGHT,
    TKEY_HOME,
    TKEY_END,
    TKEY_PPAGE,
    TKEY_NPAGE,
    TKEY_ENTER,
    TKEY_BACKSPACE,
    TKEY_DC,
    TKEY_F1,
    TKEY_F5,
    TKEY_RESIZE,
    TKEY_GONE, // the terminal has gone away: the view ends as if aborted
};
