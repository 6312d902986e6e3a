/*
 * Prints the usage, version and licence texts through printMsg. The usage is whatever lines
 * usageLines yields, the licence is fixed, and the version text mixes fixed lines with values set
 * at build time and values asked for at run time.
 */
#include "driver/help.h"

#include "display/display.h"
#include "driver/optiontable.h"
#include "match/unicode.h"
#include "sys/locale.h"
#include "sys/messages.h"

#include <string_view>

namespace {

// Shared by the version and licence texts, so both open with the same line.
void printHeader()
{
    printMsg("qop %s - Qopwise\n", QOP_VERSION);
}

} // namespace

void printUsage()
{
    // Each line is passed as an argument, not as the format, so a percent sign in it prints as it
    // stands.
    for (const std::string& line : usageLines())
        printMsg("%s\n", line.c_str());
}

void printVersion()
{
    printHeader();
    printMsg("Quick directory changer for Linux and other Unix-like systems.\n\n");
    // The pointer size gives the width of the build: 8 bytes print 64, any other size 32.
    printMsg("Built for Linux (%s-bit) with %s.\n", sizeof(void*) == 8 ? "64" : "32", QOP_COMPILER);
    printMsg("Go script for bash, zsh and fish.\n");
    printMsg("Interface: %s\n", cursesLibraryVersion());
    printMsg("ASCII_TREE=0\n");
    printMsg("No native language support included.\n");
    // Asked for at run time, so it can differ between two runs of the same build.
    printMsg("Current locale uses CP%u encoding.\n", consoleCodePage());
    printMsg("With Unicode support (utf8proc %s, Unicode %s) in UTF-8 locales.\n", unicode::libraryVersion(),
             unicode::standardVersion());
    printMsg("With Unicode normalization (NFC) in UTF-8 locales.\n");
    // Only a build that is published somewhere knows where: a build from the sources names nothing.
    if (constexpr std::string_view releases = QOP_RELEASES_URL; !releases.empty()) {
        printMsg("\n");
        printMsg("Download the latest executables and sources from:\n");
        printMsg("%s\n", QOP_RELEASES_URL);
    }
}

void printLicense()
{
    printHeader();
    // The adjacent literals join into one format string, so a percent sign added to this text has
    // to be doubled.
    printMsg("Copyright (C) the qop developers.\n"
             "\n"
             "Credits: thanks to everyone who contributed code, fixes and reports.\n"
             "\n"
             "This program is free software; you can redistribute it and/or modify\n"
             "it under the terms of the GNU General Public License as published by\n"
             "the Free Software Foundation; either version 2 of the License, or\n"
             "(at your option) any later version.\n"
             "\n"
             "This program is distributed in the hope that it will be useful,\n"
             "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
             "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
             "GNU General Public License for more details.\n"
             "\n"
             "You should have received a copy of the GNU General Public License\n"
             "along with this program; if not, see <https://www.gnu.org/licenses/>.\n");
}
