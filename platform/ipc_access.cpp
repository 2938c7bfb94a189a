// Mode and group of the shared objects, set on the object itself so that
// neither the creator's umask nor its primary group decides them.
#include "platform/ipc_access.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd.h"

namespace plat {

namespace {

// Where the C library keeps a named semaphore: "sem." and the name without
// its slash, in the shared memory file system.
constexpr const char* kSemaphoreDir = "/dev/shm/sem.";

bool right(mode_t mode, gid_t gid) {
    return (mode & 0777) == kIpcMode && gid == kIpcGroup;
}

}  // namespace

bool restrictFile(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if ((st.st_mode & 07000) == 0 && right(st.st_mode, st.st_gid)) return true;
    // Only root and the members of group root may give a file to it; any
    // other account (a developer's, outside a chassis) keeps its own group.
    if (st.st_gid != kIpcGroup && ::fchown(fd, uid_t(-1), kIpcGroup) != 0 && errno != EPERM)
        return false;
    return ::fchmod(fd, kIpcMode) == 0;
}

bool restrictQueue(int msqid) {
    struct msqid_ds ds {};
    if (::msgctl(msqid, IPC_STAT, &ds) != 0) return false;
    if (right(ds.msg_perm.mode, ds.msg_perm.gid)) return true;
    ds.msg_perm.gid = kIpcGroup;
    ds.msg_perm.mode = kIpcMode;
    return ::msgctl(msqid, IPC_SET, &ds) == 0;
}

bool restrictSegment(int shmid) {
    struct shmid_ds ds {};
    if (::shmctl(shmid, IPC_STAT, &ds) != 0) return false;
    if (right(ds.shm_perm.mode, ds.shm_perm.gid)) return true;
    ds.shm_perm.gid = kIpcGroup;
    ds.shm_perm.mode = kIpcMode;
    return ::shmctl(shmid, IPC_SET, &ds) == 0;
}

bool restrictSemaphore(const char* name) {
    if (!name || name[0] != '/' || !name[1]) {
        errno = EINVAL;
        return false;
    }
    const std::string path = std::string(kSemaphoreDir) + (name + 1);
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd && restrictFile(fd.get());
}

}  // namespace plat
