// The queues of the outside SNMP agent that the server only writes to: the
// agent may run under an account of its own, so they are used as the agent
// made them, and made by the server so that the agent's group can read
// them.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>

#include "msg/msgq.h"
#include "platform/ipc_access.h"
#include "platform/log.h"

namespace {

// Two senders that find the same foreign queue both remove it; the loser
// of the next exclusive creation takes the winner's.
constexpr int kOpenTries = 4;

// Made by the chassis or by a member of the agent's group. The creator's
// uid and group are the kernel's record of who made the queue; its owner
// may hand the owner fields to anyone, so they tell nothing.
bool agentsOwn(const struct ipc_perm& perm, gid_t group) {
    return perm.cuid == 0 || perm.cuid == ::geteuid() || perm.cgid == group;
}

bool gone(int err) {
    return err == EIDRM || err == EINVAL || err == ENOENT;
}

// A queue just made by this process: in the agent's group.
void giveToGroup(int q, key_t key, gid_t group) {
    struct msqid_ds ds {};
    if (::msgctl(q, IPC_STAT, &ds) != 0) return;
    if (ds.msg_perm.gid == group && (ds.msg_perm.mode & 0777) == plat::kIpcMode) return;
    ds.msg_perm.gid = group;
    ds.msg_perm.mode = plat::kIpcMode;
    if (::msgctl(q, IPC_SET, &ds) != 0)
        plat::logMsg(LOG_WARNING, "queue of key 0x%lx not given to group %u, errno %d",
                     (unsigned long)key, unsigned(group), errno);
}

}  // namespace

int ZVopenAgentQueue(key_t key, gid_t group, bool* created) {
    if (created) *created = false;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        int q = ::msgget(key, IPC_CREAT | IPC_EXCL | plat::kIpcMode);
        if (q >= 0) {
            giveToGroup(q, key, group);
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
            if (agentsOwn(ds.msg_perm, group)) return q;
            plat::logMsg(LOG_WARNING,
                         "queue of key 0x%lx made by uid %u of group %u, not the agent's: removed",
                         (unsigned long)key, unsigned(ds.msg_perm.cuid),
                         unsigned(ds.msg_perm.cgid));
        } else if (gone(errno)) {
            continue;
        } else if (errno == EACCES) {
            plat::logMsg(LOG_WARNING, "queue of key 0x%lx not readable by the chassis: removed",
                         (unsigned long)key);
        } else {
            return -1;
        }
        if (::msgctl(q, IPC_RMID, nullptr) != 0 && !gone(errno)) return -1;
    }
    errno = EEXIST;
    return -1;
}
