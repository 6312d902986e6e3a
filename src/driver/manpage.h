// The manual page qop(1), in roff, made from the option table so that it always lists what -h lists.
#pragma once

#include <string>

std::string manPage();
