// chassis: builds the root of a virtual chassis and runs its programs.
#include <unistd.h>

#include <cstdio>

#include "launch.h"
#include "platform/root.h"

// Reads the command line and the environment, then either hands over to one of the other commands
// or starts a chassis. A start claims the root before changing it: the root is published in
// ZELV_ROOT, a running launcher is looked for, and then the folder, password and FTP fixture are
// made. The chassis itself runs in namespaces of its own or in this process. The exit status is 2
// for a usage error or unusable password, 1 for a failed preparation, else the status of the
// command or chassis.
int main(int argc, char** argv) {
    launch::Options o;
    std::string why;
    if (!launch::parseOptions(argc, argv, o, why)) {
        std::fprintf(stderr, "chassis: %s\n%s", why.c_str(), launch::usage());
        return 2;
    }
    if (!launch::takeAdminPasswordFromEnvironment(o, why)) {
        std::fprintf(stderr, "chassis: %s\n", why.c_str());
        return 2;
    }
    if (o.cmd == launch::Command::Stop) return launch::stopChassis(o);
    if (o.cmd == launch::Command::Login) return launch::loginChassis(o);
    if (o.cmd == launch::Command::Status) return launch::statusChassis(o);
    if (o.cmd == launch::Command::Run) return launch::runInChassis(o);
    if (o.cmd == launch::Command::BackupPasswd) return launch::backupPasswd(o);

    // The programs and tools the launcher runs work in this root.
    if (::setenv("ZELV_ROOT", o.root.c_str(), 1) != 0) {
        std::perror("chassis: setenv");
        return 1;
    }
    plat::rootReload();
    // Comes before buildRoot, which would otherwise refresh the files under a running chassis.
    if (launch::launcherRunning(o.root)) {
        std::fprintf(stderr, "chassis: a chassis runs in %s already\n", o.root.c_str());
        return 1;
    }
    // The chain stops at the first failure, so why describes that step. The fixture's account uses
    // the administrator password, hence its place after installAdminPassword.
    if (!launch::buildRoot(o, why) || !launch::installAdminPassword(o, why) ||
        !launch::installFtpFixture(o, why)) {
        std::fprintf(stderr, "chassis: %s\n", why.c_str());
        return 1;
    }
    if (o.isolate && ::geteuid() != 0) {
        std::printf(
            "chassis: not root, so no namespaces of its own: the chassis shares the\n"
            "         fixed keys and ports of this host (one chassis at a time)\n");
        o.isolate = false;
    }
    std::printf("chassis: system type %s, root %s%s\n", o.type->name, o.root.c_str(),
                o.isolate ? ", own PID, mount, IPC and network namespaces" : "");
    std::fflush(stdout);
    if (o.isolate) return launch::runIsolated(o);

    FILE* f = std::fopen(launch::stateFile(o.root).c_str(), "w");
    if (f) {
        // Launcher and chassis are one process here, so the same pid stands twice, as in "4711
        // 4711". A file that cannot be opened does not stop the start.
        std::fprintf(f, "%ld %ld\n", long(getpid()), long(getpid()));
        std::fclose(f);
    }
    int rc = launch::runChassis(o);
    ::unlink(launch::stateFile(o.root).c_str());
    return rc;
}
