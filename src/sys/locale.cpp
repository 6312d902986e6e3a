#include "sys/locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <string_view>

namespace {

// A decimal number from 1 to 65533 and nothing else, or 0.
unsigned parseCodepage(const char* s)
{
    if (!s || !*s) return 0;
    unsigned long value = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return 0;
        value = value * 10 + static_cast<unsigned>(*s - '0');
        if (value > 65533) return 0;
    }
    return static_cast<unsigned>(value);
}

// The code page of a codeset name, compared without ASCII case, '-' or '_' (UTF-8, utf8, ISO_8859-1,
// ISO8859-1, CP1252, windows-1252 ...); 0 when unknown.
unsigned codepageOfCodeset(const char* codeset)
{
    if (!codeset) return 0;
    char name[32];
    std::size_t n = 0;
    for (const char* c = codeset; *c; ++c) {
        if (*c == '-' || *c == '_') continue;
        if (n + 1 == sizeof name) return 0;
        name[n++] = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
    }
    std::string_view v(name, n);
    if (v == "UTF8") return 65001;
    if (v == "ISO88591") return 28591;
    if (v == "ISO88592") return 28592;
    for (std::string_view prefix : {"CP", "IBM", "WINDOWS"}) {
        if (v.substr(0, prefix.size()) != prefix) continue;
        std::string_view number = v.substr(prefix.size());
        for (unsigned known : {437u, 850u, 852u, 1250u, 1252u})
            if (number == std::to_string(known)) return known;
    }
    return 0;
}

} // namespace

void useCtypeLocale()
{
    static const bool loaded = std::setlocale(LC_CTYPE, "") != nullptr || true;
    (void)loaded;
}

void useMessagesLocale()
{
    useCtypeLocale(); // the texts are converted to the codeset of the character classes
    static const bool loaded = std::setlocale(LC_MESSAGES, "") != nullptr || true;
    (void)loaded;
}

const char* localeCodeset()
{
    // The name that setlocale would take for LC_CTYPE: the first non-empty of these.
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "ANSI_X3.4-1968";
    thread_local std::string codeset; // the scan's walkers may ask at the same time
    if (const char* dot = std::strchr(name, '.'); dot && !std::strchr(name, '/')) {
        const char* end = std::strchr(dot, '@');
        codeset.assign(dot + 1, end ? end : dot + std::strlen(dot));
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.InnerPointer): the string lives to the thread's end
        if (!codeset.empty()) return codeset.c_str();
    }
    useCtypeLocale();
    return nl_langinfo(CODESET);
}

unsigned consoleCodePage()
{
    if (unsigned cp = parseCodepage(std::getenv("QOPCODEPAGE"))) return cp;
    if (unsigned cp = codepageOfCodeset(localeCodeset())) return cp;
    return 437;
}
