/*
 * Probes processes with signal 0, which delivers nothing, and puts the caller in the background.
 */
#include "sys/process.h"

#include "sys/stdfds.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

bool processGone(long pid)
{
    // Zero or negative pids would address process groups, so they give false.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void becomeBackgroundJob(int niceness)
{
    setpriority(PRIO_PROCESS, 0, niceness);
    std::signal(SIGHUP, SIG_IGN);
    discardStandardOutput();
}
