// Mode and group of the shared objects, set on the object itself so that
// neither the creator's umask nor its primary group decides them; and the
// opens that take an existing object only when the chassis made it.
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
#include "platform/log.h"

namespace plat {

namespace {

// Where the C library keeps a named semaphore: "sem." and the name without
// its slash, in the shared memory file system.
constexpr const char* kSemaphoreDir = "/dev/shm/sem.";

// Two processes that find the same foreign object both remove it; the
// loser of the next exclusive creation takes the winner's.
constexpr int kOpenTries = 4;

bool right(mode_t mode, gid_t gid) {
    return (mode & 0777) == kIpcMode && gid == kIpcGroup;
}

// Ids that vanished between the lookup and the next call.
bool gone(int err) {
    return err == EIDRM || err == EINVAL || err == ENOENT;
}

void warnForeign(const char* what, unsigned long key, const struct ipc_perm& perm) {
    logMsg(LOG_WARNING, "%s of key 0x%lx made by uid %u, owned by uid %u: removed", what, key,
           unsigned(perm.cuid), unsigned(perm.uid));
}

void warnUnreadable(const char* what, unsigned long key) {
    logMsg(LOG_WARNING, "%s of key 0x%lx not readable by the chassis: removed", what, key);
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

namespace {

// Brings a queue to kIpcMode in group.
bool queueToGroup(int msqid, gid_t group) {
    struct msqid_ds ds {};
    if (::msgctl(msqid, IPC_STAT, &ds) != 0) return false;
    if ((ds.msg_perm.mode & 0777) == kIpcMode && ds.msg_perm.gid == group) return true;
    ds.msg_perm.gid = group;
    ds.msg_perm.mode = kIpcMode;
    return ::msgctl(msqid, IPC_SET, &ds) == 0;
}

}  // namespace

bool restrictQueue(int msqid) {
    return queueToGroup(msqid, kIpcGroup);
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

bool chassisOwned(uid_t uid, uid_t cuid) {
    const uid_t self = ::geteuid();
    return (uid == 0 || uid == self) && (cuid == 0 || cuid == self);
}

namespace {

// The creator's uid is the kernel's record of who made a queue.
bool madeByChassis(const struct ipc_perm& perm) {
    return perm.cuid == 0 || perm.cuid == ::geteuid();
}

// The one exclusive open of a queue: one made here is brought to kIpcMode
// in group; an existing one is taken when takes(its perm) says so (then
// brought to it as well when restrictTaken), else removed and made again.
int openQueueIn(key_t key, gid_t group, bool (*takes)(const struct ipc_perm&, gid_t),
                bool restrictTaken, bool* created) {
    if (created) *created = false;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        int q = ::msgget(key, IPC_CREAT | IPC_EXCL | kIpcMode);
        if (q >= 0) {
            // The chassis' own group is not for every caller to give (a
            // developer's account outside a chassis keeps its own).
            if (!queueToGroup(q, group) && group != kIpcGroup)
                logMsg(LOG_WARNING, "queue of key 0x%lx not given to group %u, errno %d",
                       (unsigned long)key, unsigned(group), errno);
            if (created) *created = true;
            return q;
        }
        if (errno != EEXIST) return -1;
        q = ::msgget(key, 0);
        if (q < 0) {
            if (errno == ENOENT) continue;
            return -1;
        }
        struct msqid_ds ds {};
        if (::msgctl(q, IPC_STAT, &ds) == 0) {
            if (takes(ds.msg_perm, group)) {
                if (restrictTaken) {
                    queueToGroup(q, group);  // one of an earlier release
                } else if (madeByChassis(ds.msg_perm) && (ds.msg_perm.mode & 0777) == kIpcMode &&
                           ds.msg_perm.gid != group && !queueToGroup(q, group)) {
                    // As the chassis made it, in the group named now.
                    logMsg(LOG_WARNING, "queue of key 0x%lx not given to group %u, errno %d",
                           (unsigned long)key, unsigned(group), errno);
                }
                return q;
            }
            warnForeign("queue", (unsigned long)key, ds.msg_perm);
        } else if (gone(errno)) {
            continue;
        } else if (errno == EACCES) {
            warnUnreadable("queue", (unsigned long)key);
        } else {
            return -1;
        }
        if (::msgctl(q, IPC_RMID, nullptr) != 0 && !gone(errno)) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool takesChassis(const struct ipc_perm& perm, gid_t) {
    return chassisOwned(perm.uid, perm.cuid);
}

// The creator's uid and group are the kernel's record of who made the
// queue; its owner may hand the owner fields to anyone. Group root is no
// reader's own: any craft account is in it.
bool takesReaders(const struct ipc_perm& perm, gid_t group) {
    return madeByChassis(perm) || (group != kIpcGroup && perm.cgid == group);
}

}  // namespace

int openQueue(key_t key) {
    return openQueueIn(key, kIpcGroup, takesChassis, true, nullptr);
}

int openReaderQueue(key_t key, gid_t group, bool* created) {
    return openQueueIn(key, group, takesReaders, false, created);
}

int openSegment(key_t key, size_t size, bool create, bool* created) {
    if (created) *created = false;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        int id = -1;
        if (create) {
            id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | kIpcMode);
            if (id >= 0) {
                restrictSegment(id);
                if (created) *created = true;
                return id;
            }
            if (errno != EEXIST) return -1;
        }
        // Any size: a foreign one of another size is found and removed too.
        id = ::shmget(key, 0, 0);
        if (id < 0) {
            if (errno == ENOENT && create) continue;
            return -1;
        }
        struct shmid_ds ds {};
        if (::shmctl(id, IPC_STAT, &ds) == 0) {
            if (chassisOwned(ds.shm_perm.uid, ds.shm_perm.cuid)) {
                if (ds.shm_segsz < size) {
                    errno = EINVAL;  // as shmget finds it
                    return -1;
                }
                restrictSegment(id);  // one of an earlier release
                return id;
            }
            warnForeign("segment", (unsigned long)key, ds.shm_perm);
        } else if (gone(errno)) {
            continue;
        } else if (errno == EACCES) {
            warnUnreadable("segment", (unsigned long)key);
        } else {
            return -1;
        }
        // Its key is free at once; those attached keep the old memory.
        if (::shmctl(id, IPC_RMID, nullptr) != 0 && !gone(errno)) return -1;
        if (!create) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

sem_t* openSemaphore(const char* name, unsigned value) {
    if (!name || name[0] != '/' || !name[1]) {
        errno = EINVAL;
        return SEM_FAILED;
    }
    const std::string path = std::string(kSemaphoreDir) + (name + 1);
    for (int tries = 0; tries < kOpenTries; ++tries) {
        // The mode through the umask is at most kIpcMode; it is set exactly
        // on the file next, so the process's umask is never changed.
        sem_t* s = ::sem_open(name, O_CREAT | O_EXCL, kIpcMode, value);
        if (s != SEM_FAILED) {
            restrictSemaphore(name);
            return s;
        }
        if (errno != EEXIST) return SEM_FAILED;
        // In the sticky shared memory folder a file of root or of this
        // account cannot be replaced by another uid once it is checked.
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd && errno == ENOENT) continue;
        struct stat st {};
        if (fd && ::fstat(fd.get(), &st) != 0) return SEM_FAILED;
        if (fd && S_ISREG(st.st_mode) && chassisOwned(st.st_uid, st.st_uid)) {
            s = ::sem_open(name, 0);
            if (s == SEM_FAILED) {
                if (errno == ENOENT) continue;
                return SEM_FAILED;
            }
            restrictSemaphore(name);  // one of an earlier release
            return s;
        }
        if (fd)
            logMsg(LOG_WARNING, "semaphore %s owned by uid %u: removed", name, unsigned(st.st_uid));
        else
            logMsg(LOG_WARNING, "semaphore %s not readable by the chassis: removed", name);
        if (::sem_unlink(name) != 0 && errno != ENOENT) return SEM_FAILED;
    }
    errno = EEXIST;
    return SEM_FAILED;
}

}  // namespace plat
