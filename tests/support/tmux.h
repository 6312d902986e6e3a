// A private tmux server that runs one program in a pane of fixed size: keys go in, the screen comes out.
#pragma once

#include "support/sandbox.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class TmuxSession
{
  public:
    // Runs argv (argv[0] a path) in a width x height pane, in cwd (default: the sandbox's HOME), with
    // exactly the sandbox's environment plus TERM=screen and the entries of extraEnv (which may override
    // both). When the program has ended the pane shows "[exit N cooked]" ("raw" instead of "cooked" when
    // it left the terminal without line editing); the pane stays open until the session is destroyed.
    TmuxSession(const Sandbox& sandbox, int width, int height, const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& extraEnv = {}, const std::string& cwd = "");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys by tmux's names ("Enter", "Escape", "C-c", "Up", "BSpace", "F1"); a name tmux does not know
    // is typed as it stands.
    void sendKeys(const std::vector<std::string>& keys) const;
    // Characters typed literally.
    void type(const std::string& chars) const;
    void resize(int width, int height) const;

    // The visible lines, as many as the pane is high, trailing blanks removed.
    std::vector<std::string> screen() const;
    // Everything the pane has shown, scrolled-off lines included, joined with newlines.
    std::string history() const;
    // Polls the screen until pred holds; false after timeoutMs.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& pred,
                   int timeoutMs = 10000) const;
    // Polls until some visible line contains text.
    bool waitFor(const std::string& text, int timeoutMs = 10000) const;
    // Polls until the screen is exactly expected (missing lines count as empty); on timeout the last
    // screen is left in lastScreen for the failure message.
    bool waitForScreen(const std::vector<std::string>& expected, int timeoutMs = 10000) const;
    // Waits for the program to end; its exit status, or -1 on timeout. terminalMode gets "cooked" or "raw".
    int waitForExit(std::string* terminalMode = nullptr, int timeoutMs = 10000) const;
    // Process id of the program in the pane, 0 when it is not (or no longer) running.
    int programPid() const;

    mutable std::vector<std::string> lastScreen;

  private:
    RunResult tmux(const std::vector<std::string>& args) const;

    const Sandbox& sandbox_;
    std::string envPath_;
    std::string tmuxPath_;
    std::string socket_;
    int height_;
};

// A shell with job control around a program, as a user's shell is (bash -c JOB_SHELL bash PROGRAM ARGS...):
// a stop (status 128 + SIGTSTP) shows "STOPPED", and Enter has the shell continue the program in the
// foreground.
// (A function, not a loop: a stopped job breaks a non-interactive bash out of its loops.)
inline constexpr char JOB_SHELL[] =
    "set -m; c() { echo STOPPED; read -r _; fg >/dev/null; s=$?; if [ $s = 148 ]; then c; fi; }; "
    "\"$@\"; s=$?; if [ $s = 148 ]; then c; fi; exit $s";

// The lines joined with newlines, for failure messages.
std::string joinLines(const std::vector<std::string>& lines);
