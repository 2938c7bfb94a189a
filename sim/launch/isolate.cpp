// The chassis in namespaces of its own (root only): a PID namespace, so the
// process monitor's "every process it may signal" is the chassis alone and
// nothing outlives its first process; a mount namespace with its own /proc
// and /dev/shm (POSIX semaphores and queues); its own IPC objects; and a
// network namespace with only a loopback, where the programs' fixed TCP
// ports live. The launcher stays outside and forwards a stop.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "launch.h"
#include "platform/fd.h"

namespace launch {

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "chassis: %s: %s\n", what, std::strerror(errno));
    return 1;
}

int loopbackUp() {
    plat::Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return fail("socket");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) return fail("SIOCGIFFLAGS lo");
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) return fail("SIOCSIFFLAGS lo");
    return 0;
}

// In the chassis' first process: its own mount, IPC and network namespaces.
int enterOwnNamespaces() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS) != 0)
        return fail("unshare");
    // Nothing mounted here may reach the host's mount tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("make / private");
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return fail("mount /proc");
    if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fail("mount tmpfs on /dev/shm");
    return loopbackUp();
}

bool writeState(const std::string& root, pid_t launcher, pid_t chassis) {
    std::ofstream out(stateFile(root), std::ios::trunc);
    out << long(launcher) << ' ' << long(chassis) << '\n';
    return bool(out.flush());
}

}  // namespace

int runIsolated(const Options& given) {
    Options o = given;
    // The host's end of the web relay, bound before the chassis leaves the
    // host's network.
    plat::Fd relay = webRelayListen(o.webRelayPort);
    if (!relay) o.webRelayPort = 0;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return fail("sigprocmask");
    std::fflush(stdout);
    // A fork into a new PID namespace; the launcher itself stays where it
    // is (unshare would move its later children and threads there too).
    pid_t chassis =
        pid_t(::syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (chassis < 0) return fail("clone a PID namespace");
    if (chassis == 0) {
        // A launcher that dies unannounced still stops the chassis in order.
        // (Its parent is outside the new namespace: getppid() gives 0.)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        relay.reset();
        int rc = enterOwnNamespaces();
        if (rc == 0) rc = runChassis(o);
        std::fflush(stdout);
        // No exit handlers here: a leak checker's stop-the-world cannot work
        // in the first process of a PID namespace.
        ::_exit(rc);
    }
    if (relay) webRelayStart(std::move(relay), inRoot(o.root, kHttpdSocket));
    if (!writeState(o.root, ::getpid(), chassis))
        std::fprintf(stderr, "chassis: cannot write %s\n", stateFile(o.root).c_str());
    int status = 0;
    bool forwarded = false;
    for (;;) {
        siginfo_t info{};
        int sig = ::sigwaitinfo(&set, &info);
        if (sig < 0) {
            if (errno == EINTR) continue;
            fail("sigwaitinfo");
            break;
        }
        if (sig == SIGCHLD) {
            pid_t r = ::waitpid(chassis, &status, WNOHANG);
            if (r == chassis) break;
            continue;
        }
        // Ctrl-C, SIGTERM or a hang-up: the chassis stops its programs.
        if (!forwarded) ::kill(chassis, SIGTERM);
        forwarded = true;
    }
    ::unlink(stateFile(o.root).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace launch
