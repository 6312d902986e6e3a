// The real shells that the shell-side tests run, and the folder of the binary they put on their PATH.
#pragma once

#include <string>
#include <unistd.h>

// The folder of the qop binary under test.
inline std::string binDir()
{
    std::string bin = QOP_BINARY;
    return bin.substr(0, bin.rfind('/'));
}

// The shell's program, in /usr/bin or else /bin.
inline std::string shellPath(const std::string& shell)
{
    return access(("/usr/bin/" + shell).c_str(), X_OK) == 0 ? "/usr/bin/" + shell : "/bin/" + shell;
}

inline bool haveShell(const std::string& shell)
{
    return access(shellPath(shell).c_str(), X_OK) == 0;
}
