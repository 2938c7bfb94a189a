// The lock of the operator accounts: flock on the server's lock file.
#include "device/usertable_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/root.h"

namespace device {

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

}  // namespace

bool UserTableLock::take() {
    if (held()) return true;
    // Read access is enough for flock; the file is only ever locked.
    plat::Fd fd(::open(plat::rootPath(kUserTableLockPath).c_str(), O_RDONLY | kOpenFlags));
    if (!fd) return false;
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    fd_ = std::move(fd);
    return true;
}

bool makeUserTableLock() {
    const std::string path = plat::rootPath(kUserTableLockPath);
    plat::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, plat::kIpcMode));
    if (!fd && errno == ELOOP && ::unlink(path.c_str()) == 0)
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, plat::kIpcMode));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !plat::restrictFile(fd.get())) {
        plat::logMsg(LOG_ERR, "user table lock %s: cannot be made, errno %d", kUserTableLockPath,
                     errno);
        return false;
    }
    return true;
}

}  // namespace device
