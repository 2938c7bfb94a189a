// Runs system_test in its own IPC, mount, network and PID namespaces.
#include "isolate.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fd.h"

namespace systest {

namespace {

// Set for the re-run: the namespaces of the process that started it, so
// the re-run can tell that it really is inside new ones.
constexpr const char* kMarker = "ZELV_SYSTEST_OUTER_NS";

std::string nsOf(const char* kind) {
    char buf[128];
    std::string link = std::string("/proc/self/ns/") + kind;
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return "";
    return std::string(buf, (size_t)n);
}

std::string currentNs() {
    return nsOf("ipc") + " " + nsOf("net") + " " + nsOf("mnt");
}

int fail(const char* what) {
    std::fprintf(stderr, "system_test: %s: %s\n", what, std::strerror(errno));
    return 1;
}

int rerunIsolated(char** argv) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n < 0) return fail("readlink /proc/self/exe");
    self[n] = '\0';
    std::string outer = currentNs();
    if (::setenv(kMarker, outer.c_str(), 1) != 0) return fail("setenv");
    // --kill-child: the tests end with unshare (a CTest time-out kills it).
    std::vector<const char*> args{"unshare", "--ipc",  "--mount",      "--net",        "--uts",
                                  "--pid",   "--fork", "--mount-proc", "--kill-child", self};
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    ::execvp("unshare", const_cast<char* const*>(args.data()));
    return fail("exec unshare");
}

// Loopback of the new network namespace (it starts down).
int loopbackUp() {
    plat::Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return fail("socket");
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) return fail("SIOCGIFFLAGS lo");
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) return fail("SIOCSIFFLAGS lo");
    return 0;
}

// True when the IPC, network and mount namespaces all differ from those of
// the outer run and this process is the first of a new PID namespace.
bool allNew(const std::string& outer) {
    for (const char* kind : {"ipc", "net", "mnt"}) {
        std::string ns = nsOf(kind);
        if (ns.empty() || outer.find(ns) != std::string::npos) return false;
    }
    return ::getpid() == 1;
}

int setUpInside(const char* outer) {
    // Refuse to touch mounts or the network unless the namespaces are new
    // (the marker could be inherited or set by hand).
    if (!allNew(outer)) {
        std::fprintf(stderr, "system_test: %s is set but the namespaces are not new\n", kMarker);
        return 1;
    }
    if (::unsetenv(kMarker) != 0) return fail("unsetenv");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("make / private");
    if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fail("mount tmpfs on /dev/shm");
    if (loopbackUp() != 0) return 1;
    return -1;
}

}  // namespace

int isolate(int argc, char** argv) {
    // CTest's discovery only lists the tests: no namespaces needed.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return -1;
    const char* outer = std::getenv(kMarker);
    if (outer) return setUpInside(outer);
    if (::geteuid() != 0) return -1;
    return rerunIsolated(argv);
}

}  // namespace systest
