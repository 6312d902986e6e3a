// The one place that writes qop's messages: informational lines, errors, plain output.
#pragma once

#include "sys/error.h"

#include <cstdio>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define QOP_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QOP_PRINTF(a, b)
#endif

// "Qop: " + text on the stream of informational messages: standard output, unless
// sendInfoToErrorOutput was called.
void printInfo(const char* format, ...) QOP_PRINTF(1, 2);
// Text without a prefix on the stream of informational messages.
void printNote(const char* format, ...) QOP_PRINTF(1, 2);
// From now on informational messages go to the error output: standard output is promised to other
// programs and holds only what they asked for.
void sendInfoToErrorOutput();
// "Qop: error: " + text on the error output. The run then ends with a failure status.
void printError(const char* format, ...) QOP_PRINTF(1, 2);
// The same report for a failure that a fallback makes good: the run has not failed.
void printRecoveredError(const char* format, ...) QOP_PRINTF(1, 2);
// "Qop: warning: " + text on the error output: something was passed over, and the run has not failed.
void printWarning(const char* format, ...) QOP_PRINTF(1, 2);
// The report of a failure returned as a value, as printError gives it.
void reportError(const Error& error);
// Reports the failure that status holds, if any; true for success.
bool reportIfFailed(const Status& status);
// True once an error has been reported in this run (printError).
bool errorReported();
// A name as it may be printed on standard output: on a terminal every control byte shows as '?'.
// (On a terminal every message has its control bytes shown so, except line feeds and tabs.)
std::string shownName(std::string_view name);
// Text on standard output without a prefix.
void printMsg(const char* format, ...) QOP_PRINTF(1, 2);
// Text on the error output without a prefix: the continuation of an error line.
void printErrorTail(const char* format, ...) QOP_PRINTF(1, 2);
// Out of memory in one of the containers: BEL, the report naming the operation, exit status 1.
[[noreturn]] void fatalAllocation(const char* operation);
// Standard output is written through a large buffer; flush it before the user is asked anything
// and before anything is written to the error output, so both streams keep their order on a terminal.
void flushOutput();
// Flushes standard output at the end of the run: false, reported, when it could not be written.
bool finishOutput();

// Columns of the terminal on the error output; 0 when the error output is not a terminal.
int errorTerminalColumns();
// Whether standard output is a terminal (asked once).
bool outputIsTerminal();
