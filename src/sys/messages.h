// The one place that writes qop's messages: informational lines, errors, plain output.
#pragma once

#include <cstdio>

#if defined(__GNUC__)
#define QOP_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QOP_PRINTF(a, b)
#endif

// "Qop: " + text on standard output.
void printInfo(const char* format, ...) QOP_PRINTF(1, 2);
// "Qop: error: " + text on the error output.
void printError(const char* format, ...) QOP_PRINTF(1, 2);
// Text on standard output without a prefix.
void printMsg(const char* format, ...) QOP_PRINTF(1, 2);
// Text on the error output without a prefix: the continuation of an error line.
void printErrorTail(const char* format, ...) QOP_PRINTF(1, 2);
// Out of memory in one of the containers: BEL, the report naming the operation, exit status 1.
[[noreturn]] void fatalAllocation(const char* operation);
// Standard output is written through a large buffer; flush it before the user is asked anything
// and before anything is written to the error output, so both streams keep their order on a terminal.
void flushOutput();
