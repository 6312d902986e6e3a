// Making the missing directories above a file before it is written.
#pragma once

#include <string>

// Creates every missing directory above the file, from the top down, reporting each one it makes.
void makeParentDirs(const std::string& file);
