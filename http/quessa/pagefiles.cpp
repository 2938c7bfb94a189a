// Names of the published pages and their work copies, and the moves and
// copies that publish them. Done with rename and a plain copy, not through
// outside programs: the paths are made here from range-checked numbers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "httpd.h"
#include "pagegen.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"

namespace {

std::string slotsDir() {
    return std::string(kWebRoot) + "/product/slots";
}
std::string vornDir() {
    return slotsDir() + "/vorn";
}

}  // namespace

std::string http_slotWorkPage(int slot) {
    return slotsDir() + "/_slot" + std::to_string(slot) + "-contents.html";
}
std::string http_slotPage(int slot) {
    return slotsDir() + "/slot" + std::to_string(slot) + "-contents.html";
}
std::string http_vornWorkPage(int hub) {
    return vornDir() + "/_vorn" + std::to_string(hub) + "-contents.html";
}
std::string http_vornPage(int hub) {
    return vornDir() + "/vorn" + std::to_string(hub) + "-contents.html";
}

bool http_fileExists(const std::string& boardPath) {
    struct stat st;
    return ::stat(plat::rootPath(boardPath).c_str(), &st) == 0;
}

int http_movePage(const std::string& from, const std::string& to) {
    if (::rename(plat::rootPath(from).c_str(), plat::rootPath(to).c_str()) != 0) {
        plat::logFault(LOG_INFO, __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}

int http_copyPage(const std::string& from, const std::string& to) {
    const std::string src = plat::rootPath(from), dst = plat::rootPath(to);
    plat::Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return -1;
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return -1;
    const std::string tmp = dst + ".tmp";
    plat::Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
    if (!out) return -1;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(in.get(), buf, sizeof buf)) > 0) {
        if (!plat::writeAll(out.get(), buf, size_t(n))) break;
    }
    // Mode and times of the published page are kept, as "cp -p" keeps them.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (n != 0 || ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    out.reset();
    if (::rename(tmp.c_str(), dst.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int http_writePublished(int lock, int (*write)(SysInfo*, int, UserEntry*), int n, UserEntry* user,
                        const std::string& work, const std::string& shown, bool keepWork) {
    // A writer waiting for the lock would truncate the work copy between
    // this writer's end and the publishing: the lock is held across both.
    PageLockHold held(lock, true);
    if (!held.held()) return -1;
    const int result = http_runWriter(write, &http_sysinfo, n, user);
    if (result != 0) return result;
    if (keepWork)
        http_copyPage(work, shown);
    else
        http_movePage(work, shown);
    return result;
}
