#include "shellhook/goscript.h"

#include "sys/locale.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "sys/path.h"
#include "sys/pathbuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace {

// Braces are escaped as well: bash would otherwise expand a{b,c} or {7..7} in the cd line.
bool needsEscape(unsigned char c)
{
    return c != '\0' && std::strchr(" \"$&'()*;<>?[\\]`|{}", c) != nullptr;
}

// Bytes with a meaning to the shell in the "cd WORD" line, the escape and the quote included.
bool hasMeaning(unsigned char c)
{
    return needsEscape(c) || c == '\n';
}

// bash groups the bytes of a line into characters by growing a sequence from where the last character
// ended; a sequence that turns invalid ends at the byte that made it so, and that byte then counts as a
// character of its own.
bool bashSeesAlone(std::string_view line)
{
    std::mbstate_t start{};
    std::size_t from = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::mbstate_t st = start;
        std::size_t n = std::mbrlen(line.data() + from, i - from + 1, &st);
        bool meaning = hasMeaning(static_cast<unsigned char>(line[i]));
        if (n == static_cast<std::size_t>(-2)) {
            if (meaning) return false;
            continue;
        }
        if (n > 1 && n != static_cast<std::size_t>(-1)) {
            if (meaning) return false;
            start = st;
        }
        from = i + 1;
    }
    return true;
}

// fish converts the whole script to wide characters: a byte that begins no valid character stands for
// itself and reading restarts after it; every other character is converted back to bytes when it is
// passed to cd.
bool fishSeesAlone(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        std::mbstate_t st{};
        wchar_t wc;
        std::size_t n = std::mbrtowc(&wc, line.data() + i, line.size() - i, &st);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n <= 1) {
            ++i;
            continue;
        }
        for (std::size_t k = i; k < i + n; ++k)
            if (hasMeaning(static_cast<unsigned char>(line[k]))) return false;
        char back[MB_LEN_MAX];
        std::mbstate_t out{};
        if (std::wcrtomb(back, wc, &out) != n || line.compare(i, n, back, n) != 0) return false;
        i += n;
    }
    return true;
}

} // namespace

std::string shellWord(std::string_view path)
{
    std::string out;
    out.reserve(path.size() * 2);
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (needsEscape(c)) {
            if (i > 0 && static_cast<unsigned char>(path[i - 1]) >= 0x80) out += "''";
            out.push_back('\\');
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool shellReadsBack(std::string_view word)
{
    // The shell splits the line into characters by its locale's character classes: they must be loaded.
    useCtypeLocale();
    if (MB_CUR_MAX == 1) return true;
    std::string line = "cd ";
    line.append(word);
    line.push_back('\n');
    return bashSeesAlone(line) && fishSeesAlone(line);
}

bool escapeShellChars(std::string& path)
{
    std::string_view raw = cstrView(path);
    std::string word = shellWord(raw);
    if (!shellReadsBack(word)) {
        printError("Cannot write %s into the go script safely for a shell in the character set %s.\n",
                   path.c_str(), nl_langinfo(CODESET));
        return false;
    }
    path = std::move(word);
    return true;
}

namespace {

void writeScript(const std::string& gofile, const Directory& goDir, const std::string& text, int verbose)
{
    if (verbose) printInfo("Writing file \"%s\"\n", gofile.c_str());
    if (goDir.isOpen()) {
        if (int err = replaceFileAt(goDir, "qop.go", text); err != 0)
            printError("Unable to write file %s: %s\n", gofile.c_str(), errorText(err));
        return;
    }
    makeParentDirs(gofile);
    OutputFile out;
    if (!out.open(gofile, "w", false)) return; // reported: the run fails
    out.write(text.data(), text.size());
    out.close();
}

} // namespace

void writeGoFile(const std::string& gofile, const Directory& goDir, const std::string& path, bool useGoScript,
                 bool verbose)
{
    if (!useGoScript) return;
    for (unsigned char c : bytesOf(path)) {
        if (c < 0x20) {
            writeEmptyGoFile(gofile, goDir, useGoScript, verbose);
            return;
        }
    }
    std::string text;
    if (const char* bash = std::getenv("BASH")) text = std::string("#!") + bash + "\n";
    text += "cd " + path + "\n";
    writeScript(gofile, goDir, text, verbose);
}

void writeEmptyGoFile(const std::string& gofile, const Directory& goDir, bool useGoScript, int verbose)
{
    if (!useGoScript) return;
    writeScript(gofile, goDir, "\n", verbose);
}
