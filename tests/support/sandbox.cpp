/*
 * Runs programs in a temporary directory tree and collects what they print. The constructor makes
 * the tree and a small starting environment, and the destructor removes the tree. run puts the
 * test binary in front of the arguments and passes them to runProgram, which prepares arguments,
 * environment and ownership before it forks. A poll loop in the parent then feeds standard input
 * and gathers both output streams. env is read at each run, so a change to it counts from the next
 * run on.
 */
#include "support/sandbox.h"

#include "support/unprivileged.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

Sandbox::Sandbox()
{
    // mkdtemp writes the chosen name over the X's in place, so tmpl must be a writable string and
    // holds the real path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qop-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // The canonical spelling, so that paths the program reads back from the system equal ours.
    top_ = fs::canonical(tmpl).string();
    home_ = top_ + "/home";
    mkdirs(home_);
    const char* p = getenv("PATH");
    env["PATH"] = p ? p : "/usr/bin:/bin";
    env["HOME"] = home_;
    env["LC_ALL"] = "C";
}

Sandbox::~Sandbox()
{
    // With ec, file system errors are reported here instead of thrown; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    // Make everything writable again so that tests which removed permissions still clean up.
    for (auto it = fs::recursive_directory_iterator(top_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator yields a directory before it descends, so the chmod comes in time to let
        // the walk enter it. Symbolic links are left out because chmod follows them and could
        // change a directory outside the sandbox.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    // The walk does not yield top_ itself, and removing its entries needs write permission on it.
    chmod(top_.c_str(), 0755);
    fs::remove_all(top_, ec);
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::string& stdinText,
                       const std::string& cwd) const
{
    std::vector<std::string> argv{QOP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, stdinText, cwd);
}

RunResult Sandbox::runProgram(const std::vector<std::string>& argv, const std::string& stdinText,
                              const std::string& cwd) const
{
    // O_CLOEXEC leaves the program only the copies made by dup2. Otherwise it would inherit the
    // write end of its own input pipe and never see end of input.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const bool drop = unprivileged && runningAsRoot();
    // The build may lie where only root can reach it (a private temporary directory): an ordinary
    // user's run takes a copy of the binary inside the sandbox.
    std::string binary = QOP_BINARY;
    if (drop) {
        binary = top_ + "/.bin/qop";
        std::error_code ec;
        fs::create_directories(top_ + "/.bin", ec);
        fs::copy_file(QOP_BINARY, binary, fs::copy_options::skip_existing, ec);
    }
    // Only a string equal to the whole binary path is replaced, among the arguments and the
    // environment values alike; a longer string containing it stays as it is.
    auto runnable = [&](const std::string& s) { return s == QOP_BINARY ? binary : s; };
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
        std::string entry = k;
        entry += '=';
        entry += runnable(v);
        envStrings.push_back(std::move(entry));
    }
    // The pointers are taken once the string vectors are complete, since growing a vector can move
    // its strings and leave earlier pointers dangling.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy;
    for (const std::string& a : argv)
        argCopy.push_back(runnable(a));
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);
    std::string dir = cwd.empty() ? home_ : cwd;
    // This follows the copy, so that the binary changes owner too, and precedes the child's drop,
    // after which owners can no longer be changed.
    if (drop) handOver(top_);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (drop) {
            std::string why = dropPrivileges();
            if (!why.empty()) {
                why += '\n';
                [[maybe_unused]] const ssize_t shown = ::write(2, why.data(), why.size());
                _exit(125);
            }
        }
        // Entering the directory comes after the drop, so it is checked with the ordinary user's
        // rights. Status 125 means the drop failed, 126 the chdir and 127 the execve.
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // If the parent kept the write ends of the output pipes, its reads would never reach end of
    // file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (stdinText.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    RunResult r;
    int openStreams = 2;
    // Both outputs are watched together, so a program that fills one pipe is not stuck while the
    // parent waits on the other. A closed stream has descriptor -1 and drops out of fds.
    while (openStreams > 0 || in[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (out[0] >= 0) {
            fds[n] = {out[0], POLLIN, 0};
            outIdx = n++;
        }
        if (err[0] >= 0) {
            fds[n] = {err[0], POLLIN, 0};
            errIdx = n++;
        }
        if (in[1] >= 0) {
            fds[n] = {in[1], POLLOUT, 0};
            inIdx = n++;
        }
        if (poll(fds, static_cast<nfds_t>(n), 30000) <= 0) break;
        char buf[65536];
        auto drain = [&](int idx, int& fd, std::string& into) {
            // A hang-up can arrive without POLLIN; the read then returns 0 and the stream is
            // closed.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0) {
                into.append(buf, static_cast<std::size_t>(k));
            } else {
                close(fd);
                fd = -1;
                --openStreams;
            }
        };
        drain(outIdx, out[0], r.out);
        drain(errIdx, err[0], r.err);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t k = ::write(in[1], stdinText.data() + written, stdinText.size() - written);
            if (k > 0) written += static_cast<std::size_t>(k);
            if (k <= 0 || written == stdinText.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    for (int fd : {out[0], err[0], in[1]})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, exit(3) gives 3 and death by SIGKILL, signal 9, gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void Sandbox::write(const std::string& file, const std::string& content)
{
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << content;
}

std::optional<std::string> Sandbox::read(const std::string& file)
{
    std::ifstream f(file, std::ios::binary);
    // A file that cannot be opened gives nullopt, an empty one gives an empty string.
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void Sandbox::mkdirs(const std::string& dir)
{
    fs::create_directories(dir);
}

bool Sandbox::exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Sandbox::topEntries() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(top_)) {
        std::string name = e.path().filename().string();
        // This also hides the .bin directory that runProgram makes for unprivileged runs.
        if (name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
