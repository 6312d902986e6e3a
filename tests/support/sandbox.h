// A temporary HOME in which the built qop binary is run, its output captured and its files read back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult
{
    std::string out;
    std::string err;
    int status = -1; // exit status; 128 + signal when killed
};

class Sandbox
{
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The sandbox's top directory (a fresh temporary directory) and HOME (top + "/home").
    const std::string& top() const { return top_; }
    const std::string& home() const { return home_; }
    // Path below the top directory.
    std::string path(const std::string& rel) const { return top_ + "/" + rel; }

    // Environment of the runs: starts as PATH, HOME and LC_ALL=C. Set or remove variables here.
    std::map<std::string, std::string> env;
    // Runs with the permissions of an ordinary user (support/unprivileged.h): when the tests run as root,
    // the sandbox is handed over to that user before each run and the run drops its privileges.
    bool unprivileged = false;

    // Runs qop with args (argv[0] is supplied) in cwd (default: home), feeding stdinText.
    RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "",
                  const std::string& cwd = "") const;
    // Runs any program the same way.
    RunResult runProgram(const std::vector<std::string>& argv, const std::string& stdinText = "",
                         const std::string& cwd = "") const;

    // File helpers on absolute paths (parents are created for write and mkdirs).
    static void write(const std::string& file, const std::string& content);
    static std::optional<std::string> read(const std::string& file);
    static void mkdirs(const std::string& dir);
    static bool exists(const std::string& path);

    // Names in the top directory, sorted, without those that begin with '.'.
    std::vector<std::string> topEntries() const;

    // The go script as left by the last run: HOME/qop.go.
    std::optional<std::string> goScript() const { return read(home_ + "/qop.go"); }

  private:
    std::string top_;
    std::string home_;
};
