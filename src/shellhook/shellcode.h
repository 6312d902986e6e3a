// The shell code that `qop --init SHELL` prints: the function, its completion and its hooks.
#pragma once

#include <string_view>

// The code for "bash", "zsh" or "fish" (the files of shell/, built in); empty for any other name.
std::string_view shellCode(std::string_view shell);
