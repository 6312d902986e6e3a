// Making the standard descriptors valid before anything else is opened, and sending one to the null device.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later takes
// one of their numbers and receives what is printed or read there.
void ensureStandardDescriptors();

// Sends what is written to the standard output from now on to the null device, for a run that goes on
// in the background after its terminal may be gone; what is still buffered is written first. False
// when the null device cannot be opened: the output stays where it was.
bool discardStandardOutput();
