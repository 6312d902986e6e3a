// Questions about other processes.
#pragma once

// True only when no process pid exists any more; a process that exists but belongs to someone else
// is not gone.
bool processGone(long pid);

// Goes on as a background job: at the given niceness, through a hang-up of its terminal, and with its
// standard output sent to the null device (what is buffered is written first; errors still show).
void becomeBackgroundJob(int niceness);
