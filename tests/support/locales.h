// Locales that the machine may lack (GBK, BIG5, ...), built with localedef into a sandbox for one test.
#pragma once

#include "support/sandbox.h"

#include <string>

// Builds the locale name (for example "zh_CN.GBK") from the locale source and the character map, below
// box's top directory, and points the sandbox's runs at it (LOCPATH, LC_ALL). False when it cannot be
// built here (no localedef, no locale sources): the caller skips.
inline bool useBuiltLocale(Sandbox& box, const std::string& source, const std::string& charmap,
                           const std::string& name)
{
    std::string dir = box.path("locales");
    Sandbox::mkdirs(dir);
    if (!Sandbox::exists(dir + "/" + name)) {
        RunResult r = box.runProgram(
            {"/bin/sh", "-c", "localedef -c -i \"$1\" -f \"$2\" \"$3\" >/dev/null 2>&1; test -d \"$3\"", "sh",
             source, charmap, dir + "/" + name});
        if (r.status != 0) return false;
    }
    box.env["LOCPATH"] = dir;
    box.env["LC_ALL"] = name;
    return true;
}
