// Running with the permissions of an ordinary user, so that the paths where qop meets a permission it
// lacks are tested even when the tests run as root (as CI does).
#pragma once

#include <functional>
#include <string>

// The user and group an ordinary run drops to when the tests run as root: nobody, nogroup.
constexpr unsigned UNPRIVILEGED_ID = 65534;

// True when this process runs as root and file permissions therefore do not hold for it.
bool runningAsRoot();

// In a process that runs as root: drops to UNPRIVILEGED_ID for good (supplementary groups, group, user).
// Gives "" on success, otherwise what failed.
std::string dropPrivileges();

// Why an unprivileged run is impossible here, or "" when it is possible: always "" for an ordinary user;
// for root, a child process tries to drop its privileges.
std::string unprivilegedRunImpossible();

// Hands every file and directory below top (top included) to UNPRIVILEGED_ID, so that an unprivileged run
// may use the tree that root prepared. Does nothing for an ordinary user.
void handOver(const std::string& top);

// Runs body as an ordinary user: in this process for an ordinary user; for root, in a forked child that
// has dropped its privileges, whose GoogleTest failures are printed by the child and fail the calling test.
// Call it from a test body; skip the test with the reason when unprivilegedRunImpossible() gives one.
void runUnprivileged(const std::function<void()>& body);
