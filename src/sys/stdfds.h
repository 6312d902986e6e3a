// Making the standard descriptors valid before anything else is opened.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later takes
// one of their numbers and receives what is printed or read there.
void ensureStandardDescriptors();
