#include "sys/messages.h"

#include <cstdarg>
#include <cstdlib>

namespace {

void vwrite(FILE* stream, const char* prefix, const char* format, va_list args)
{
    if (stream == stderr) fflush(stdout);
    if (prefix) fputs(prefix, stream);
    vfprintf(stream, format, args);
}

} // namespace

void printInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stdout, "Qop: ", format, args);
    va_end(args);
}

void printError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stderr, "Qop: error: ", format, args);
    va_end(args);
}

void printMsg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stdout, nullptr, format, args);
    va_end(args);
}

void printErrorTail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stderr, nullptr, format, args);
    va_end(args);
}

void fatalAllocation(const char* operation)
{
    fflush(stdout);
    fputc('\a', stderr);
    fprintf(stderr, "Qop: error: in '%s', insufficient memory for allocation\n", operation);
    fflush(stderr);
    std::_Exit(1);
}

void flushOutput()
{
    fflush(stdout);
}
