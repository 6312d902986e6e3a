/*
 * Turns a failed call's error number into an Error with its report.
 */
#include "sys/error.h"

#include "sys/fs.h"

Error systemError(const char* what, const std::string& path, int number)
{
    // what must not be null.
    std::string report(what);
    report += ' ';
    report += path;
    report += ": ";
    report += errorText(number);
    report += '\n';
    return Error(std::move(report), number);
}
