/*
 * Drives a program inside a private tmux server and reads its screen back as text. The constructor
 * starts the server, its options and the session with a single tmux command, and later calls reach
 * the same server through socket_. The waiting methods rest on waitUntil, which polls screen(), so
 * they see only visible lines. The line that WRAPPER prints at the end is what waitForExit looks
 * for. The session keeps a reference to the sandbox, which must outlive it.
 */
#include "support/tmux.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Searches the PATH of the test process, not the sandbox's, because runProgram executes a path
// without any search. An empty entry means the current directory: with "/usr/bin::/bin", the
// second candidate for tmux is "./tmux".
std::string findInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(name + " not found in PATH");
}

// A final newline starts no further line: "a  \n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& s)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string::npos) nl = s.size();
        std::string line = s.substr(start, nl - start);
        // On a line of blanks find_last_not_of returns npos, and npos + 1 is 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

// The shell around the program: it reports the exit status and whether the terminal was left in
// canonical mode, then keeps the pane open so that the last screen can still be read.
const char WRAPPER[] = "\"$@\"; s=$?; case $(stty -a) in *-icanon*) m=raw;; *) m=cooked;; esac; "
                       "printf '[exit %s %s]\\n' \"$s\" \"$m\"; exec sleep 1000000";

// The same name serves every session, since each has a server of its own.
const char SESSION[] = "qop";

} // namespace

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string s;
    // The bar makes empty lines and leading blanks visible in a failure message.
    for (const std::string& l : lines)
        s += "|" + l + "\n";
    return s;
}

TmuxSession::TmuxSession(const Sandbox& sandbox, int width, int height, const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& extraEnv, const std::string& cwd)
    : sandbox_(sandbox), envPath_(findInPath("env")), tmuxPath_(findInPath("tmux")), height_(height)
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter the sessions within one:
    // process 4711 uses qop-tty-4711-0, then qop-tty-4711-1.
    socket_ = "qop-tty-" + std::to_string(getpid()) + "-" + std::to_string(counter++);

    std::map<std::string, std::string> env = sandbox.env;
    env["TERM"] = "screen";
    for (const auto& [k, v] : extraEnv)
        env[k] = v;
    // A terminal type that every Debian machine has (ncurses-base), and no status line: the pane is the
    // whole window.
    std::vector<std::string> args = {"start-server"};
    // A ";" argument separates tmux commands. The options go in the same call as new-session and
    // before it, because a server without sessions exits by default and history-limit applies only
    // to panes created later.
    auto option = [&](const char* name, const char* value) {
        args.insert(args.end(), {";", "set", "-g", name, value});
    };
    option("default-terminal", "screen");
    option("status", "off");
    option("history-limit", "2000");
    args.insert(args.end(), {";", "new-session", "-d", "-s", SESSION, "-x", std::to_string(width), "-y",
                             std::to_string(height), "-c", cwd.empty() ? sandbox.home() : cwd});
    // env -i drops what tmux adds to a pane, such as TMUX and TMUX_PANE, and sets just the
    // variables listed. tmux runs separate arguments directly, so no extra shell splits or expands
    // the values.
    args.insert(args.end(), {envPath_, "-i"});
    for (const auto& [k, v] : env)
        args.push_back(k + "=" + v);
    // The last "sh" becomes $0 of the wrapper, so "$@" is exactly argv.
    args.insert(args.end(), {"/bin/sh", "-c", WRAPPER, "sh"});
    args.insert(args.end(), argv.begin(), argv.end());
    RunResult r = tmux(args);
    if (r.status != 0) throw std::runtime_error("tmux did not start: " + r.err);
}

TmuxSession::~TmuxSession()
{
    // The wrapper ends in a long sleep, so without this the server would outlive the test. It must
    // happen while the sandbox still exists, because the socket lies in it.
    tmux({"kill-server"});
}

// Each call is an ordinary sandbox run, so the sandbox's env and its unprivileged setting apply to
// tmux too. The configuration file /dev/null keeps the user's own tmux settings out.
RunResult TmuxSession::tmux(const std::vector<std::string>& args) const
{
    // The server's socket lives in the sandbox, which removes it; tmux leaves it behind otherwise.
    std::vector<std::string> argv = {
        envPath_, "TMUX_TMPDIR=" + sandbox_.top(), tmuxPath_, "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return sandbox_.runProgram(argv);
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> args = {"send-keys", "-t", SESSION};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

void TmuxSession::type(const std::string& chars) const
{
    // With -l tmux looks up no key names: "Enter" is typed as five letters.
    tmux({"send-keys", "-t", SESSION, "-l", chars});
}

void TmuxSession::resize(int width, int height) const
{
    tmux({"resize-window", "-t", SESSION, "-x", std::to_string(width), "-y", std::to_string(height)});
    // height_ must follow the window, because screen() and waitForScreen() size their lists by it.
    const_cast<TmuxSession*>(this)->height_ = height;
}

std::vector<std::string> TmuxSession::screen() const
{
    std::vector<std::string> lines = splitLines(tmux({"capture-pane", "-p", "-t", SESSION}).out);
    // The list has height_ entries even when tmux printed fewer lines or nothing.
    lines.resize(static_cast<std::size_t>(height_));
    return lines;
}

std::string TmuxSession::history() const
{
    // "-S -" starts at the oldest line kept, within the history-limit set at the start, and -J
    // rejoins lines wrapped at the pane's edge.
    return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", SESSION}).out;
}

bool TmuxSession::waitUntil(const std::function<bool(const std::vector<std::string>&)>& pred,
                            int timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The deadline is checked only after a look at the screen, so even a timeout of 0 tests
        // pred once. lastScreen is the screen that pred judged last, on success as well.
        lastScreen = screen();
        if (pred(lastScreen)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TmuxSession::waitFor(const std::string& text, int timeoutMs) const
{
    return waitUntil(
        [&](const std::vector<std::string>& lines) {
            // Lines are searched one by one, so a text wrapped at the pane's edge is not found.
            for (const std::string& l : lines)
                if (l.find(text) != std::string::npos) return true;
            return false;
        },
        timeoutMs);
}

bool TmuxSession::waitForScreen(const std::vector<std::string>& expected, int timeoutMs) const
{
    std::vector<std::string> want = expected;
    // In a pane 5 lines high, {"a"} is compared as "a" and four empty lines. Expected lines must
    // not end in blanks, since screen() strips them.
    want.resize(static_cast<std::size_t>(height_));
    return waitUntil([&](const std::vector<std::string>& lines) { return lines == want; }, timeoutMs);
}

int TmuxSession::waitForExit(std::string* terminalMode, int timeoutMs) const
{
    int status = -1;
    std::string mode;
    waitUntil(
        [&](const std::vector<std::string>& lines) {
            for (const std::string& l : lines) {
                std::size_t at = l.find("[exit ");
                if (at == std::string::npos) continue;
                // From "[exit 3 cooked]" the 6 characters of "[exit " are skipped, leaving 3 and
                // "cooked]", whose bracket is then removed.
                std::istringstream in(l.substr(at + 6));
                if (in >> status >> mode) {
                    if (!mode.empty() && mode.back() == ']') mode.pop_back();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (terminalMode) *terminalMode = mode;
    return status;
}

int TmuxSession::programPid() const
{
    // pane_pid is the wrapper shell: env becomes that shell by exec and keeps its process id. The
    // program is looked for among its children.
    int shell = std::atoi(tmux({"display-message", "-p", "-t", SESSION, "#{pane_pid}"}).out.c_str());
    if (shell <= 0) return 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int found = 0;
    while (dirent* e = readdir(proc)) {
        int pid = std::atoi(e->d_name);
        // atoi gives 0 for entries that are not processes, such as "meminfo".
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        // A process can end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line)) continue;
        // Fields after the command name, which is in parentheses and may hold blanks.
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // From "4712 (my prog) S 4711 ..." this reads state S and parent 4711.
        std::istringstream rest(line.substr(close + 1));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        // The wrapper runs sleep and stty itself, so a tested program with either name is not
        // found.
        if (ppid == shell && comm != "sleep" && comm != "stty") {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}
