// Programs started without ZELV_ROOT, in a build without the board back
// ends, open no device of the host: each device they reach is refused with
// a log line. A program (eeinit) and this process's own calls of each
// device layer are tried.
//
// The programs run in a mount namespace of their own where /dev, /run, /tmp
// and /sys/class are fresh tmpfs holding decoys of the board's devices
// (plain files), so even today's faults could not reach the host; an
// inotify watch on the decoys tells whether any was opened, and a datagram
// socket at /dev/log collects what the programs log.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "harness.h"
#include "platform/eeburn.h"
#include "platform/fd.h"
#include "platform/i2c.h"
#include "platform/root.h"
#include "platform/sysfs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDecoys[] = {"/dev/mem", "/dev/eeburn", "/dev/i2c-0", "/dev/i2c-1",
                                   "/sys/class/gpio/export"};

bool tmpfsOn(const char* dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return ::mount("tmpfs", dir, "tmpfs", 0, "mode=0755") == 0;
}

// Mounts the fresh /dev, /run, /tmp and /sys/class, keeping the build
// folder reachable when it lies below one of them. "" or what failed.
std::string buildSandbox() {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private /";
    const std::string build = ZELV_BUILD_DIR;
    const char* hidden[] = {"/dev", "/run", "/tmp", "/sys/class"};
    bool buildHidden = false;
    for (const char* d : hidden)
        buildHidden = buildHidden || build.rfind(std::string(d) + "/", 0) == 0;
    if (buildHidden && ::mount(build.c_str(), "/mnt", nullptr, MS_BIND, nullptr) != 0)
        return "bind build";
    for (const char* d : hidden)
        if (!tmpfsOn(d)) return std::string("tmpfs ") + d;
    if (buildHidden) {
        std::error_code ec;
        fs::create_directories(build, ec);
        if (::mount("/mnt", build.c_str(), nullptr, MS_BIND, nullptr) != 0) return "rebind";
        ::umount2("/mnt", MNT_DETACH);
    }
    if (::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0) return "mknod null";
    if (!tmpfsOn("/dev/shm")) return "tmpfs /dev/shm";
    std::error_code ec;
    fs::create_directories("/sys/class/gpio", ec);
    for (const char* d : kDecoys) {
        plat::Fd f(::open(d, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!f) return std::string("decoy ") + d;
    }
    return "";
}

// Runs exe with ZELV_ROOT unset until it ends or logs the refusal, then
// stops it; its log lines go to log.
void runHostless(const std::string& exe, int logFd, std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("ZELV_ROOT");
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const size_t before = log.size();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{logFd, POLLIN, 0};
        ::poll(&p, 1, 50);  // the exit shows only through waitpid
        char line[2048];
        ssize_t n;
        while ((n = ::recv(logFd, line, sizeof line, MSG_DONTWAIT)) > 0)
            log.append(line, (size_t)n).append("\n");
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        if (log.find("ZELV_BOARD", before) != std::string::npos) break;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// In a child: the sandbox, the programs, and a report on the pipe:
// "opened <name>" per decoy opened, then the log lines.
[[noreturn]] void sandboxChild(int out, const std::vector<std::string>& programs) {
    auto report = [out](const std::string& text) {
        ssize_t w = ::write(out, text.data(), text.size());
        (void)w;
    };
    std::string err = buildSandbox();
    if (!err.empty()) {
        report("sandbox " + err + ": " + std::strerror(errno) + "\n");
        ::_exit(1);
    }
    plat::Fd logSock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    plat::Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!logSock || ::bind(logSock.get(), (sockaddr*)&addr, sizeof addr) != 0 || !watch ||
        ::inotify_add_watch(watch.get(), "/dev", IN_OPEN) < 0 ||
        ::inotify_add_watch(watch.get(), "/sys/class/gpio", IN_OPEN) < 0) {
        report(std::string("log or watch: ") + std::strerror(errno) + "\n");
        ::_exit(1);
    }
    std::string log;
    for (const std::string& p : programs) runHostless(p, logSock.get(), log);
    // The other device layers, reached from this process the same way.
    ::unsetenv("ZELV_ROOT");
    plat::rootReload();
    ::closelog();  // a connection to the outer /dev/log must not be reused
    {
        plat::I2cDev bus("/dev/i2c-0");
        char c;
        plat::sysfsRead(plat::kGpioExportPath, &c, 1);
        plat::sysfsWrite(plat::kGpioExportPath, "5");
        plat::eeburnOpen();
        char line[2048];
        ssize_t got;
        while ((got = ::recv(logSock.get(), line, sizeof line, MSG_DONTWAIT)) > 0)
            log.append(line, (size_t)got).append("\n");
    }
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    std::string opened;
    while ((n = ::read(watch.get(), buf, sizeof buf)) > 0) {
        for (char* q = buf; q < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(q);
            std::string name = ev->len ? ev->name : "";
            if (name == "mem" || name == "eeburn" || name.rfind("i2c-", 0) == 0 || name == "export")
                opened += "opened " + name + "\n";
            q += sizeof(inotify_event) + ev->len;
        }
    }
    report(opened + log);
    ::_exit(0);
}

TEST(HostDevices, ProgramsWithoutRootOpenNoHostDevice) {
    if (::geteuid() != 0 || ::getpid() != 1) GTEST_SKIP() << "needs the isolated root run";
    // eeinit maps the EEPROM window at its start.
    const std::vector<std::string> programs = {systest::program("eeprom_service/eeinit")};
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) sandboxChild(pipeFds[1], programs);
    ::close(pipeFds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) report.append(buf, (size_t)n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    EXPECT_EQ(report.find("opened "), std::string::npos) << report;
    for (const char* dev : {"/dev/mem:", "/dev/i2c-0:", "/sys/class/gpio/export:", "/dev/eeburn:"})
        EXPECT_NE(report.find(std::string(dev) + " this build has no board back end"),
                  std::string::npos)
            << dev << " not refused in the log:\n"
            << report;
}

}  // namespace
