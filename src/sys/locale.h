// The user's locale and the console code page it implies.
#pragma once

// QOPCODEPAGE when it holds a number from 1 to 65533, else the locale's codeset, else 437.
unsigned consoleCodePage();

// The user's locale is loaded one category at a time, when first needed: loading all of it made up most
// of the start-up of a run, and every jump and completion pays for start-up.
// Character classes and widths (curses, the full-screen views, measured dumps).
void useCtypeLocale();
// Texts of system errors, in the user's language.
void useMessagesLocale();
// The codeset of the user's locale: read from the locale's name where it carries one (en_US.UTF-8),
// so that a search need not load the locale; otherwise from the loaded character classes.
const char* localeCodeset();
