// Commands against a running chassis: stop it, or open a craft session on
// it in this terminal (inside the chassis' namespaces, so that the session
// meets the same queues, processes and ports as the programs).
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "launch.h"
#include "platform/fd.h"

namespace launch {

using namespace std::chrono_literals;

namespace {

constexpr Ms kStopWait = 20000ms;
constexpr const char* kCraftProgram = "clnt/clnt-morv";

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
    if (::kill(s.launcher, SIGTERM) != 0) {
        std::fprintf(stderr, "chassis: kill %d: %s\n", int(s.launcher), std::strerror(errno));
        return 1;
    }
    auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (launcherRunning(o.root)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "chassis: the launcher %d has not ended\n", int(s.launcher));
            return 1;
        }
        std::this_thread::sleep_for(10ms);  // poll interval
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

int loginChassis(const Options& o) {
    std::string exe = buildPath(kCraftProgram);
    if (::access(exe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "chassis: the craft line interface is not built yet (%s)\n",
                     exe.c_str());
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
    if (s.chassis != s.launcher && !joinNamespaces(s.chassis)) endJoined(1);
    if (::setenv("ZELV_ROOT", o.root.c_str(), 1) != 0) endJoined(1);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("chassis: fork");
        endJoined(1);
    }
    if (pid == 0) {
        // Operator accounts are members of the group root (adduser -G root).
        gid_t groups[] = {0};
        if (::setgroups(1, groups) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0) {
            std::perror("chassis: cannot take the account's identity");
            ::_exit(127);
        }
        char* argv[] = {exe.data(), nullptr};
        ::execv(exe.c_str(), argv);
        std::perror("chassis: exec");
        ::_exit(127);
    }
    // The terminal's keys belong to the session.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) endJoined(1);
    endJoined(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace launch
