// The paths the system runs its outside programs by, each a link to the
// stand-in program.
#include <cstdio>
#include <filesystem>

#include "standins.h"

namespace {

constexpr const char* kPrograms[] = {
    "/usr/sbin/adduser",
    "/usr/sbin/deluser",
    "/usr/sbin/chpasswd",
    "/bin/echo",
    "/bin/cp",
    "/bin/date",
    "/bin/sh",
    // network applets, FTP fetches, image install and reboot
    "/bin/busybox",
    "/usr/bin/wget",
    "/bin/mv",
    "/sbin/reboot",
};

}  // namespace

bool installStandins(const std::string& root, const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::canonical(program, ec);
    if (ec) return false;
    for (const char* p : kPrograms) {
        fs::path link = fs::path(root) / (p + 1);
        fs::create_directories(link.parent_path(), ec);
        if (!ec) fs::remove(link, ec);
        if (!ec) fs::create_symlink(target, link, ec);
        if (ec) {
            std::fprintf(stderr, "install %s: %s\n", link.c_str(), ec.message().c_str());
            return false;
        }
    }
    fs::create_directories(fs::path(root) / "var/log", ec);
    return !ec;
}
