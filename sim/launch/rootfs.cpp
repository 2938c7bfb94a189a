// The root folder of a chassis: what the programs expect to find on the
// board's file system, made fresh at every start (a new unit of the chosen
// type boots: new EEPROM image, no pid registry, no stale sockets).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "device/md5.h"
#include "device/settings.h"
#include "launch.h"
#include "modmsg/endpoint.h"
#include "msg/resptable.h"
#include "msg/suproc.h"
#include "pinctl/segment.h"
#include "platform/chassis_members.h"
#include "platform/console.h"
#include "platform/eeprom_window.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/netif.h"
#include "standins.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolders[] = {
    "/tmp",          "/var/run",      "/var/log",      "/dev",
    "/etc/zelv",     "/bin/Zelv/def", "/usr/lib",      "/mnt/user1",
    "/mnt/user2",    "/mnt/images",   "/var/www/html", "/out",
    "/sim",          "/sim/net",      "/proc/net",     "/proc/sys/kernel",
    "/sim/sessions", "/sim/ended",
};

// The controller's Ethernet interface as the board powers up: its
// hardware address, no IPv4 address, down.
constexpr const char* kEth0 = "eth0";
constexpr const char* kEth0Hwaddr = "02:5a:45:4c:56:01";
constexpr const char* kBootCmdline = "console=ttyS0,115200 root=/dev/ram0 rw\n";
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
constexpr const char* kDefFolder = "/bin/Zelv/def";
constexpr const char* kProgramFolder = "/bin/Zelv";
// The builds of the system's programs (host paths, written by the build),
// installed into /bin/Zelv under their build names; typelink links the
// generic names (clnt, lc, snmpd, http) to those of the stored type at
// every boot.
constexpr const char* kBuilds[] = {
#include "chassis_builds.inc"
};
// The system log as the process monitor copies it: the run's log, in the
// same folder.
constexpr const char* kMessageLink = "/var/log/message";

bool fail(std::string& why, const std::string& what, const std::error_code& ec) {
    why = what + ": " + ec.message();
    return false;
}

// Sockets left by an earlier run would pass for a program being ready.
void removeStaleSockets(const std::string& tmp) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec))
        if (e.is_socket(ec)) fs::remove(e.path(), ec);
}

bool installDefinitions(const Options& o, std::string& why) {
    std::error_code ec;
    std::string src = sourcePath("sim/def");
    std::string dst = inRoot(o.root, kDefFolder);
    for (const auto& e : fs::directory_iterator(src, ec)) {
        if (e.path().extension() != ".xml") continue;
        fs::copy_file(e.path(), dst + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(why, "copy " + e.path().string(), ec);
    }
    if (ec) return fail(why, "read " + src, ec);
    return true;
}

// Each build as a link to the build folder (a rebuild takes effect at the
// next start); a build not made yet is left out.
bool installBuilds(const Options& o, std::string& why) {
    std::error_code ec;
    for (const char* build : kBuilds) {
        std::string exe = build;
        std::string at = inRoot(o.root, kProgramFolder) + "/" + fs::path(build).filename().string();
        fs::remove(at, ec);
        if (::access(exe.c_str(), X_OK) != 0) continue;
        fs::create_symlink(exe, at, ec);
        if (ec) return fail(why, "install " + at, ec);
    }
    std::string message = inRoot(o.root, kMessageLink);
    fs::remove(message, ec);
    fs::create_symlink(fs::path(plat::kLogFile).filename(), message, ec);
    if (ec) return fail(why, "link " + message, ec);
    // Sessions of an earlier run are over, and with them its console.
    for (const char* dir : {plat::kSessionAnchors, kEndedSessions})
        for (const auto& e : fs::directory_iterator(inRoot(o.root, dir), ec))
            fs::remove(e.path(), ec);
    fs::remove(inRoot(o.root, plat::kConsolePath), ec);
    return true;
}

bool installSettings(const Options& o, std::string& why) {
    std::error_code ec;
    // The pin segment's key file stands in for the installed library: like
    // every key file of the chassis, for root and its group only.
    std::string key = inRoot(o.root, pinctl::kShmKeyPath);
    plat::Fd keyFd(
        ::open(key.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, plat::kIpcMode));
    if (!keyFd || !plat::restrictFile(keyFd.get())) {
        why = "cannot create " + key + ": " + std::strerror(errno);
        return false;
    }
    fs::copy_file(sourcePath("lib/device/etc/zelv/trap-community"),
                  inRoot(o.root, kTrapCommunitySetting), fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(why, "install the trap community", ec);
    return true;
}

// The outside programs the system runs by path (adduser, chpasswd, ...):
// stand-ins that act on the root's files only.
bool installStandins(const Options& o, std::string& why) {
    std::string standin = buildPath("sim/standins/zelv-standin");
    if (::access(standin.c_str(), X_OK) != 0) {
        std::printf("chassis: stand-ins of the outside programs not built yet (%s)\n",
                    standin.c_str());
        return true;
    }
    if (runTool({standin, "--install", o.root}) != 0) {
        why = "cannot install the stand-ins with " + standin;
        return false;
    }
    return true;
}

// The password database of a new root holds the system's own account, as
// a board's file system does: the daemons that run as root look their
// login up in it. An existing database is left as it is.
bool installAccounts(const Options& o, std::string& why) {
    const std::string passwd = inRoot(o.root, "/etc/passwd");
    std::error_code ec;
    if (fs::exists(passwd, ec)) return true;
    if (!plat::writeFileAtomic(passwd, "root:x:0:0:root:/root:/bin/sh\n", kPasswdFileMode)) {
        why = "cannot write " + passwd + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Its errors are shown; its "OK" is the launcher's to tell.
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool buildRoot(const Options& o, std::string& why) {
    std::error_code ec;
    for (const char* d : kFolders) {
        fs::create_directories(inRoot(o.root, d), ec);
        if (ec) return fail(why, "mkdir " + inRoot(o.root, d), ec);
    }
    fs::remove(inRoot(o.root, kPidRegistryPath), ec);
    removeStaleSockets(inRoot(o.root, "/tmp"));
    removeStaleSockets(inRoot(o.root, "/sim"));

    std::string eeimage = buildPath("sim/eeimage");
    if (runTool({eeimage, inRoot(o.root, plat::kEepromWindowPath), o.type->name}) != 0) {
        why = "cannot write the EEPROM image with " + eeimage;
        return false;
    }
    return installDefinitions(o, why) && installBuilds(o, why) && installSettings(o, why) &&
           installAccounts(o, why) && installStandins(o, why) && writeKernelState(o.root, why);
}

bool installFtpFixture(const Options& o, std::string& why) {
    std::error_code ec;
    const std::string tree = inRoot(o.root, std::string(kFtpTree) + "/" + kFtpHost + "/images");
    fs::create_directories(tree, ec);
    fs::create_directories(inRoot(o.root, kFtpAccounts), ec);
    const struct {
        const char* name;
        std::string body;
    } images[] = {{"vmlinux-initrd", "boot image of the virtual chassis\n"},
                  {"rescue", "rescue image of the virtual chassis\n"}};
    bool ok = !ec;
    for (const auto& img : images) {
        Md5 sum;
        sum.update(img.body.data(), img.body.size());
        ok = ok && plat::writeFileAtomic(tree + "/" + img.name + ".img", img.body, 0644) &&
             plat::writeFileAtomic(tree + "/" + img.name + ".sum", sum.hex() + "\n", 0644);
    }
    Md5 account;
    std::string login = std::string(kFtpUser) + ":" + o.adminPassword;
    account.update(login.data(), login.size());
    explicit_bzero(login.data(), login.size());
    ok = ok &&
         plat::writeFileAtomic(inRoot(o.root, std::string(kFtpAccounts) + "/" + kFtpHost),
                               std::string(kFtpUser) + ":" + account.hex() + "\n", 0600) &&
         plat::writeFileAtomic(inRoot(o.root, "/etc/image"), "", 0644);
    if (!ok) why = "cannot write the FTP fixture under " + o.root + kFtpTree;
    return ok;
}

bool writeKernelState(const std::string& root, std::string& why) {
    std::error_code ec;
    fs::remove(inRoot(root, plat::kHostnameFile), ec);
    fs::create_directories(inRoot(root, "/proc/net"), ec);
    fs::create_directories(inRoot(root, plat::kSimNetDir), ec);
    if (!plat::writeFileAtomic(inRoot(root, plat::kRouteFile), kRouteHeader, 0644) ||
        !plat::writeFileAtomic(inRoot(root, plat::kCmdlineFile), kBootCmdline, 0644)) {
        why = "cannot write the kernel's files under " + root + "/proc";
        return false;
    }
    // The launcher works in this root (ZELV_ROOT), as its programs do.
    plat::SimIf eth0;
    eth0.hwaddr = kEth0Hwaddr;
    if (!plat::writeSimIf(kEth0, eth0)) {
        why = "cannot write the simulated interface " + std::string(kEth0);
        return false;
    }
    return true;
}

void clearVolatileState(const Options& o) {
    std::error_code ec;
    // On Morvessa and Ondessa the board answers the line-card daemon at
    // the module endpoint itself: that socket is the board's.
    const bool boardEndpoint = o.type->bit != kVorn;
    const std::string endpoint = inRoot(o.root, kEndpointPath);
    for (const char* dir : {"/tmp", "/var/run"}) {
        for (const auto& e : fs::directory_iterator(inRoot(o.root, dir), ec)) {
            if (boardEndpoint && e.path() == endpoint) continue;
            fs::remove_all(e.path(), ec);
        }
    }
    fs::remove(inRoot(o.root, kRebootMarker), ec);
}

std::string stateFile(const std::string& root) {
    return root + "/launch.pid";
}

bool readState(const std::string& root, LaunchState& s) {
    std::ifstream in(stateFile(root));
    long a = -1, b = -1;
    if (!(in >> a >> b) || a <= 0 || b <= 0) return false;
    s.launcher = pid_t(a);
    s.chassis = pid_t(b);
    return true;
}

bool launcherRunning(const std::string& root, LaunchState* out) {
    LaunchState s;
    if (!readState(root, s)) return false;
    // Only a process running this very program counts: a pid reused by
    // anything else is never taken for the launcher.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    fs::path other = fs::read_symlink("/proc/" + std::to_string(s.launcher) + "/exe", ec);
    if (ec || other != self) return false;
    if (out) *out = s;
    return true;
}

}  // namespace launch
