// The go script that the calling shell sources after the run.
#pragma once

#include "sys/dirwalk.h"

#include <string>
#include <string_view>

// Writes "cd PATH" (after "#!$BASH" when BASH is set); path is already escaped. A path holding a
// control character is never written: the empty script is written instead. When goDir is open (the
// shell function's own directory, see shelldir.h), the script is written in it as qop.go, replaced
// whole and never through a link; gofile then only names it in messages.
void writeGoFile(const std::string& gofile, const Directory& goDir, const std::string& path, bool useGoScript,
                 bool verbose);
// Writes the script of a run that changes nothing; a script that cannot be written is reported.
void writeEmptyGoFile(const std::string& gofile, const Directory& goDir, bool useGoScript, int verbose);

// The path as one word for bash, zsh and fish, whole: a backslash before every byte the shell would
// otherwise interpret, and an empty quote pair ('') between a byte from 0x80 up and such a backslash.
// In the double-byte character sets (GBK, GB18030, BIG5, Shift_JIS, ...) a byte from 0x80 up may take
// the next byte as the second half of its character; the quote (0x27) is never such a second half, so
// the backslash always stands alone, whatever the locale of the shell.
std::string shellWord(std::string_view path);

// Whether a shell reading "cd WORD" in the current locale sees every escaping backslash and quote of
// word as a character of its own, and (fish converts what it reads to wide characters and back) gets
// back the same bytes from every multibyte character.
bool shellReadsBack(std::string_view word);

// Turns path into its shell word. False, and reported, when no shell word can carry it safely in the
// locale's character set: the caller then writes the empty go script and the run fails.
bool escapeShellChars(std::string& path);
