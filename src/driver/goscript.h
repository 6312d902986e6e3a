// The go script that the calling shell sources after the run.
#pragma once

#include <string>

// Writes "cd PATH" (after "#!$BASH" when BASH is set); path is already escaped. A path holding a
// control character is never written: the empty script is written instead.
void writeGoFile(const std::string& gofile, int& driveChanged, const std::string& drive,
                 const std::string& path, int useGoScript, int verbose);
// Writes the script of a run that changes nothing; a script that cannot be opened is reported.
void empty_qopgo(const std::string& gofile, int driveChanged, const std::string& drive, int useGoScript,
                 int verbose);
// Puts a backslash before every byte the shell would otherwise interpret.
void escapeShellChars(std::string& path);
