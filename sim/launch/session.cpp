// Commands against a running chassis: stop it, or open a craft session on
// it in this terminal (inside the chassis' namespaces, so that the session
// meets the same queues, processes and ports as the programs).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

int loginChassis(const Options& o) {
    std::string exe = buildPath(kCraftProgram);
    if (::access(exe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "chassis: the craft line interface is not built yet (%s)\n",
                     exe.c_str());
        return 1;
    }
    LaunchState s;
    if (!findChassis(o, s)) return 1;
    if (s.chassis != s.launcher && !joinNamespaces(s.chassis)) return 1;
    if (::setenv("ZELV_ROOT", o.root.c_str(), 1) != 0) return 1;
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("chassis: fork");
        return 1;
    }
    if (pid == 0) {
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
        if (errno != EINTR) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace launch
