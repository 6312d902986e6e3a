// The program's entry: settles the run settings, walks the command line, runs the request.
#pragma once

// Returns the exit status.
int qopMain(int argc, char** argv);

struct nameset;
// The list variables: entries separated by ';', empty ones and those over 1025 characters skipped.
void addPathList(nameset& set, const char* value);
// The same, each entry stored as "*" + entry + "*".
void addFilterList(nameset& set, const char* value);
