/*
 * Turns the outcome of a run into a one-line shell script. Both writers do nothing unless
 * useGoScript is set; otherwise they create the parent folders and open the script with mode "w",
 * so the old text goes. A path must pass through escapeShellChars before it reaches writeGoFile,
 * which prints it without quotes.
 */
#include "driver/goscript.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "sys/pathbuf.h"
#include "treefile/path.h"

#include <cstdlib>
#include <cstring>

namespace {

// Braces are escaped as well: bash would otherwise expand a{b,c} or {7..7} in the cd line.
bool needsEscape(char c)
{
    // strchr also matches the terminating zero of its list, so a zero byte needs the second test.
    return std::strchr(" \"$&'()*;<>?[\\]`|{}", c) != nullptr && c != '\0';
}

} // namespace

void escapeShellChars(std::string& path)
{
    std::string out;
    // Room for the worst case, a backslash before every byte.
    out.reserve(path.size() * 2);
    for (char c : cstrView(path)) {
        if (needsEscape(c)) out.push_back('\\');
        out.push_back(c);
        if (out.size() > 1024) break;
    }
    boundedCopy(path, out);
}

void writeGoFile(const std::string& gofile, int& driveChanged, const std::string& drive,
                 const std::string& path, int useGoScript, int verbose)
{
    if (!useGoScript) return;
    // An unescaped line feed would end the cd command and start another.
    for (unsigned char c : path) {
        if (c < 0x20) {
            empty_qopgo(gofile, driveChanged, drive, useGoScript, verbose);
            return;
        }
    }
    if (verbose) printInfo("Writing file \"%s\"\n", gofile.c_str());
    makeParentDirs(gofile);
    OutputFile out;
    if (!out.open(gofile, "w", false)) return;
    if (const char* bash = std::getenv("BASH")) out.print("#!%s\n", bash);
    if (driveChanged) out.print("cd %s ; ", drive.c_str());
    out.print("cd %s\n", path.c_str());
    out.close();
}

void empty_qopgo(const std::string& gofile, int driveChanged, const std::string& drive, int useGoScript,
                 int verbose)
{
    if (!useGoScript) return;
    if (verbose) printInfo("Writing file \"%s\"\n", gofile.c_str());
    makeParentDirs(gofile);
    OutputFile out;
    if (!out.open(gofile, "w", false)) return; // reported: the run fails
    // Without a drive change the script is a blank line, which leaves the shell where it is.
    if (driveChanged == 1)
        out.print("cd %s\n", drive.c_str());
    else
        out.print("\n");
    out.close();
}
