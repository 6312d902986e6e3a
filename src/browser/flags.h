// How the tree browser draws and behaves: the bits of the run's browser_flags.
#pragma once

enum : int {
    BROWSER_GRAPHICS = 1,
    BROWSER_DUMP = 2,
    BROWSER_ALT_NAV = 4,
    BROWSER_COLOR = 8,
    BROWSER_CENTER = 16,
    BROWSER_ASCII = 32,
    BROWSER_COMPACT = 64,
    BROWSER_CJK = 128,
};
