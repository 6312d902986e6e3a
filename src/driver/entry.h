// The program's entry: settles the run settings, walks the command line, runs the request.
#pragma once

// Returns the exit status.
int qopMain(int argc, char** argv);
