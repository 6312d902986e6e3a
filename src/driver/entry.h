// The program's entry: settles the run settings, walks the command line, runs the request.
#pragma once

// Returns the exit status.
int qopMain(int argc, char** argv);

struct PathList;
// The list variables: entries separated by ';', empty ones and those over 1025 characters skipped.
void addPathList(PathList& set, const char* value);
// The same, each entry stored as "*" + entry + "*".
void addFilterList(PathList& set, const char* value);
