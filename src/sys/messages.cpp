/*
 * Formats printf-style messages and sends them to standard output or the error output. The print
 * functions hand their argument list to vwrite, which adds the prefix and, on a terminal, masks
 * control bytes. Two pieces of state last for the run: the stream for informational messages,
 * which sendInfoToErrorOutput switches, and the error flag, which printError sets and
 * errorReported reads. fatalAllocation goes round vwrite and ends the process itself.
 */
#include "sys/messages.h"

#include "sys/locale.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

FILE*& infoStreamSlot()
{
    static FILE* stream = stdout;
    return stream;
}

bool errorSeen = false;

bool isTerminal(FILE* stream)
{
    // Each answer is kept from the first call, so redirecting a descriptor later does not change
    // it. Any stream other than stdout is answered as the error output.
    static const bool out = isatty(STDOUT_FILENO) == 1;
    static const bool err = isatty(STDERR_FILENO) == 1;
    return stream == stdout ? out : err;
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

void vwrite(FILE* stream, const char* prefix, const char* format, va_list args)
{
    if (stream == stderr) fflush(stdout);
    if (prefix) fputs(prefix, stream);
    if (!isTerminal(stream)) {
        vfprintf(stream, format, args);
        return;
    }
    // A name holding an escape sequence must not recolour or retitle the user's terminal: on a
    // terminal every control byte but the line ends and tabs of the messages themselves shows as '?'.
    va_list copy;
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the real
    // formatting.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return;
    // The extra byte takes the NUL that vsnprintf writes: "ab\n" gives n = 3, a buffer of 4, and 3
    // again after pop_back.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    for (char& c : text)
        if (isControl(static_cast<unsigned char>(c)) && c != '\n' && c != '\t') c = '?';
    fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

void sendInfoToErrorOutput()
{
    infoStreamSlot() = stderr;
}

void printInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(infoStreamSlot(), "Qop: ", format, args);
    va_end(args);
}

void printNote(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(infoStreamSlot(), nullptr, format, args);
    va_end(args);
}

void printError(const char* format, ...)
{
    errorSeen = true;
    va_list args;
    va_start(args, format);
    vwrite(stderr, "Qop: error: ", format, args);
    va_end(args);
}

void printRecoveredError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stderr, "Qop: error: ", format, args);
    va_end(args);
}

void printWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(stderr, "Qop: warning: ", format, args);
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

void reportError(const Error& error)
{
    printError("%s", error.text().c_str());
}

bool reportIfFailed(const Status& status)
{
    if (!status) reportError(status.error());
    return status.ok();
}

bool errorReported()
{
    return errorSeen;
}

std::string shownName(std::string_view name)
{
    std::string shown(name);
    // Line feeds and tabs are masked here too, unlike in vwrite, so a name cannot break the line
    // it is printed in.
    if (isTerminal(stdout))
        for (char& c : shown)
            if (isControl(static_cast<unsigned char>(c))) c = '?';
    return shown;
}

void fatalAllocation(const char* operation)
{
    fflush(stdout);
    fputc('\a', stderr);
    // Written without vwrite, which builds a std::string on a terminal and would need memory just
    // when there is none.
    fprintf(stderr, "Qop: error: in '%s', insufficient memory for allocation\n", operation);
    fflush(stderr);
    std::_Exit(1);
}

void flushOutput()
{
    fflush(stdout);
}

bool finishOutput()
{
    // ferror catches a write that failed earlier, which a successful last flush would not show.
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    // Saved first, because the calls below may change errno.
    const int err = errno;
    useMessagesLocale();
    printError("Unable to write to standard output: %s\n", std::strerror(err));
    return false;
}

int errorTerminalColumns()
{
    if (!::isatty(STDERR_FILENO)) return 0;
    struct winsize ws;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

bool outputIsTerminal()
{
    return isTerminal(stdout);
}
