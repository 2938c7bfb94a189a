// Commands against a running chassis: stop it, show its programs, open a
// craft session or run a tool on it in this terminal (inside the chassis'
// namespaces, so that the session meets the same queues, processes and
// ports as the programs). A session or tool writes its anchor in the root,
// so the process monitor's kill counts it among the chassis' processes.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "launch.h"
#include "msg/resptable.h"
#include "platform/chassis_members.h"
#include "platform/fd.h"
#include "platform/root.h"

namespace launch {

using namespace std::chrono_literals;

namespace {

constexpr Ms kStopWait = 20000ms;
// The login shell, through typelink's link: clnt-morv or clnt-solo.
constexpr const char* kCraftProgram = "/bin/Zelv/clnt";

bool findChassis(const Options& o, LaunchState& s) {
    if (launcherRunning(o.root, &s)) return true;
    std::fprintf(stderr, "chassis: no chassis runs in %s\n", o.root.c_str());
    return false;
}

// Joins the namespaces of the chassis' first process; the PID namespace
// applies to the children made afterwards.
bool joinNamespaces(pid_t chassis) {
    const char* kinds[] = {"ipc", "net", "pid", "mnt"};  // mnt last: it changes /proc
    plat::Fd fds[4];
    for (int i = 0; i < 4; ++i) {
        std::string p = "/proc/" + std::to_string(chassis) + "/ns/" + kinds[i];
        fds[i].reset(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fds[i]) {
            std::fprintf(stderr, "chassis: open %s: %s\n", p.c_str(), std::strerror(errno));
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (::setns(fds[i].get(), 0) != 0) {
            std::fprintf(stderr, "chassis: setns %s: %s\n", kinds[i], std::strerror(errno));
            return false;
        }
    }
    return true;
}

struct Account {
    uid_t uid;
    gid_t gid;
};

// An operator account of the chassis (its /etc/passwd under the root).
bool findAccount(const Options& o, Account& a) {
    std::ifstream in(inRoot(o.root, "/etc/passwd"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ':');) f.push_back(field);
        if (f.size() < 4 || f[0] != o.user) continue;
        char* end = nullptr;
        unsigned long uid = std::strtoul(f[2].c_str(), &end, 10);
        if (*end) return false;
        unsigned long gid = std::strtoul(f[3].c_str(), &end, 10);
        if (*end) return false;
        a = {uid_t(uid), gid_t(gid)};
        return true;
    }
    return false;
}

}  // namespace

int stopChassis(const Options& o) {
    LaunchState s;
    if (!findChassis(o, s)) return 1;
    // The launcher is not a child of this process: its end is waited for
    // on a pid descriptor, taken before the signal so the pid cannot have
    // been reused meanwhile.
    plat::Fd ended(int(::syscall(SYS_pidfd_open, s.launcher, 0)));
    if (::kill(s.launcher, SIGTERM) != 0) {
        std::fprintf(stderr, "chassis: kill %d: %s\n", int(s.launcher), std::strerror(errno));
        return 1;
    }
    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (launcherRunning(o.root)) {
        auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            std::fprintf(stderr, "chassis: the launcher %d has not ended\n", int(s.launcher));
            return 1;
        }
        if (ended) {
            pollfd p{ended.get(), POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
        } else {
            std::this_thread::sleep_for(10ms);  // no pid descriptors: look again shortly
        }
    }
    std::printf("chassis in %s stopped\n", o.root.c_str());
    return 0;
}

// A process that joined the chassis' PID namespace ends without exit
// handlers: a leak checker's stop-the-world would start its tracer inside
// that namespace, where it never finishes and holds the chassis' stop.
[[noreturn]] static void endJoined(int rc) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc);
}

namespace {

// The line the launcher left when it ended the session (a power cycle, a
// stop), shown once on the terminal the session had.
void showEndedLine(const std::string& root, const std::string& anchorName) {
    const std::string file = endedSessionFile(root, anchorName);
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return;
    std::printf("\n%s\n", line.c_str());
    ::unlink(file.c_str());
}

// Runs the program inside the chassis and waits for it: joined to its
// namespaces, with ZELV_ROOT, as the account when one is given (else as
// the caller), on the board's console for a login --console. Its anchor
// (anchorPrefix and this process's pid) names it as a session of the
// chassis while it runs. Ends the process with the program's exit status.
[[noreturn]] void runJoined(const Options& o, const LaunchState& s, const std::string& exe,
                            std::vector<std::string> args, const Account* account,
                            const char* anchorPrefix) {
    if (s.chassis != s.launcher && !joinNamespaces(s.chassis)) endJoined(1);
    if (::setenv("ZELV_ROOT", o.root.c_str(), 1) != 0) endJoined(1);
    plat::rootReload();
    const std::string anchorName = anchorPrefix + std::to_string(::getpid());
    const std::string anchor =
        inRoot(o.root, std::string(plat::kSessionAnchors) + "/" + anchorName);
    ConsoleTerminal console;
    std::string why;
    if (o.console && !openConsole(o.root, console, why)) {
        std::fprintf(stderr, "chassis: %s\n", why.c_str());
        endJoined(1);
    }
    // The terminal as it was, for after a session that could not restore it.
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("chassis: fork");
        endJoined(1);
    }
    if (pid == 0) {
        if (o.console && !takeConsole(o.root, console, account ? account->uid : ::getuid())) {
            std::perror("chassis: cannot take the console");
            ::_exit(127);
        }
        if (!plat::writeAnchor(anchor)) {
            std::fprintf(stderr, "chassis: cannot write %s: %s\n", anchor.c_str(),
                         std::strerror(errno));
            ::_exit(127);
        }
        // Operator accounts are members of the group root (adduser -G root).
        gid_t groups[] = {0};
        if (account && (::setgroups(1, groups) != 0 || ::setgid(account->gid) != 0 ||
                        ::setuid(account->uid) != 0)) {
            std::perror("chassis: cannot take the account's identity");
            ::_exit(127);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        std::fprintf(stderr, "chassis: exec %s: %s\n", exe.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    // The terminal's keys belong to the program.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    if (o.console) relayConsole(console, pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) endJoined(1);
    ::unlink(anchor.c_str());
    if (o.console) releaseConsole(o.root, console);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    showEndedLine(o.root, anchorName);
    endJoined(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// A tool by name: the root's /bin/Zelv first, then this host's PATH.
std::string findTool(const Options& o, const std::string& tool) {
    if (tool.find('/') != std::string::npos) return tool;
    std::string own = inRoot(o.root, "/bin/Zelv/" + tool);
    if (::access(own.c_str(), X_OK) == 0) return own;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string at = dir + "/" + tool;
        if (!dir.empty() && ::access(at.c_str(), X_OK) == 0) return at;
    }
    return "";
}

// Pids of the chassis' PID namespace as this namespace sees them: the
// last NSpid entry of each process whose namespace is the chassis'.
std::map<long, long> hostPids(pid_t chassis) {
    std::map<long, long> out;
    std::error_code ec;
    auto ns = std::filesystem::read_symlink("/proc/" + std::to_string(chassis) + "/ns/pid", ec);
    if (ec) return out;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        auto other = std::filesystem::read_symlink(e.path() / "ns/pid", ec);
        if (ec || other != ns) continue;
        std::ifstream in(e.path() / "status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("NSpid:", 0) != 0) continue;
            std::istringstream words(line.substr(6));
            long first = 0, inner = 0;
            words >> first;
            inner = first;
            for (long v; words >> v;) inner = v;
            out[inner] = first;
        }
    }
    return out;
}

}  // namespace

int loginChassis(const Options& o) {
    std::string exe = inRoot(o.root, kCraftProgram);
    if (::access(exe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "chassis: no craft line interface at %s\n", exe.c_str());
        return 1;
    }
    LaunchState s;
    if (!findChassis(o, s)) return 1;
    // The session runs as the operator's account, as a login shell does;
    // the accounts were made by the system (admin at the first start).
    Account account{};
    if (!findAccount(o, account)) {
        std::fprintf(stderr, "chassis: no account %s in %s\n", o.user.c_str(),
                     inRoot(o.root, "/etc/passwd").c_str());
        return 1;
    }
    runJoined(o, s, exe, {kCraftProgram}, &account, kLoginAnchorPrefix);
}

int runInChassis(const Options& o) {
    std::string exe = findTool(o, o.run[0]);
    if (exe.empty()) {
        std::fprintf(stderr, "chassis: no tool %s in %s nor in PATH\n", o.run[0].c_str(),
                     inRoot(o.root, "/bin/Zelv").c_str());
        return 1;
    }
    LaunchState s;
    if (!findChassis(o, s)) return 1;
    runJoined(o, s, exe, o.run, nullptr, "run-");
}

int statusChassis(const Options& o) {
    LaunchState s;
    if (!findChassis(o, s)) return 1;
    const bool isolated = s.chassis != s.launcher;
    std::printf(
        "chassis in %s, launcher pid %d%s\n", o.root.c_str(), int(s.launcher),
        isolated ? " (own namespaces: pids as the chassis sees them, this host's in [])" : "");
    std::map<long, long> host = isolated ? hostPids(s.chassis) : std::map<long, long>{};
    std::ifstream programs(inRoot(o.root, kProgramsFile));
    for (std::string line; std::getline(programs, line);) {
        std::istringstream in(line);
        std::string name, state;
        long pid = 0;
        in >> name >> pid;
        std::getline(in >> std::ws, state);
        std::string shown = std::to_string(pid);
        if (isolated && host.count(pid)) shown += " [" + std::to_string(host[pid]) + "]";
        std::printf("  %-12s %-16s %s\n", name.c_str(), shown.c_str(), state.c_str());
    }
    std::printf("pid registry %s:\n", kPidRegistryPath);
    std::ifstream registry(inRoot(o.root, kPidRegistryPath));
    for (std::string line; std::getline(registry, line);) std::printf("  %s\n", line.c_str());
    return 0;
}

}  // namespace launch
