// The SNMP agent's queues as the server opens them: made in the agent's
// group, one that the chassis or a member of that group made taken (one
// the chassis made brought to a group named since), one of any other
// account replaced, a member of group root's among them.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "msg/msgq.h"
#include "platform/ipc_access.h"
#include "testsupport/ipc_cleanup.h"

namespace {

constexpr gid_t kAgentGroup = 4720;
constexpr uid_t kAgentUid = 4720;
constexpr uid_t kNobody = 65534;
constexpr uid_t kCraftUid = 4730;  // a craft account: in group root

// Runs what in a child of uid in the one group gid; its exit status (the
// errno it ends with), 255 when the child could not take the account.
int as(uid_t uid, gid_t gid, const std::function<int()>& what) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
        _exit(what());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 254;
    return WEXITSTATUS(status);
}

struct Seen {
    int id = -1;
    uid_t cuid = 0;
    gid_t cgid = 0, gid = 0;
    mode_t mode = 0;
};

Seen seen(key_t key) {
    Seen s;
    msqid_ds ds{};
    s.id = msgget(key, 0);
    if (s.id < 0 || msgctl(s.id, IPC_STAT, &ds) != 0) return Seen{};
    s.cuid = ds.msg_perm.cuid;
    s.cgid = ds.msg_perm.cgid;
    s.gid = ds.msg_perm.gid;
    s.mode = ds.msg_perm.mode & 0777;
    return s;
}

int receiveOne(key_t key) {
    int q = msgget(key, 0);
    if (q < 0) return errno;
    CommMsg m{};
    return msgrcv(q, &m, sizeof m.text, 0, IPC_NOWAIT) >= 0 ? 0 : errno;
}

int sendOne(int q) {
    CommMsg m{};
    m.type = MSG_TYPE_REQUEST;
    return msgsnd(q, &m, 1, IPC_NOWAIT) == 0 ? 0 : errno;
}

TEST(AgentQueue, TakenAsTheAgentMadeItOrMadeInItsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "plays other accounts: needs root";
    testsupport::PrivateIpc ipc;
    ASSERT_TRUE(ipc.ok());
    const key_t key = kSnmpNoticeQueueKey;

    struct Case {
        const char* what;
        std::function<int()> make;  // as root; 0 when made (nothing for none)
        gid_t group;                // the agent's group the server is told
        bool kept;                  // the same queue afterwards, at its mode
        bool regrouped = false;     // kept, in the group told
    };
    // Made by a member of group root, its owner then handed to uid 65534.
    const auto byGroupRoot = [&] {
        return as(kCraftUid, plat::kIpcGroup, [&] {
            int q = msgget(key, IPC_CREAT | 0666);
            msqid_ds ds{};
            if (q < 0 || msgctl(q, IPC_STAT, &ds) != 0) return errno;
            ds.msg_perm.uid = kNobody;
            return msgctl(q, IPC_SET, &ds) == 0 ? 0 : errno;
        });
    };
    const Case cases[] = {
        {"the agent's account, a mode of its own",
         [&] {
             return as(kAgentUid, kAgentGroup,
                       [&] { return msgget(key, IPC_CREAT | IPC_EXCL | 0600) >= 0 ? 0 : errno; });
         },
         kAgentGroup, true},
        {"root, at a mode of its own",
         [&] { return msgget(key, IPC_CREAT | 0666) >= 0 ? 0 : errno; }, kAgentGroup, true},
        {"the chassis, before the agent's group was named",
         [&] { return plat::openQueue(key) >= 0 ? 0 : errno; }, kAgentGroup, true, true},
        {"the chassis, without the setting", [&] { return plat::openQueue(key) >= 0 ? 0 : errno; },
         plat::kIpcGroup, true},
        {"a member of group root, without the setting", byGroupRoot, plat::kIpcGroup, false},
        {"a member of group root, with the setting", byGroupRoot, kAgentGroup, false},
        {"the agent's account without the setting (group root)",
         [&] {
             return as(kAgentUid, kAgentGroup,
                       [&] { return msgget(key, IPC_CREAT | 0660) >= 0 ? 0 : errno; });
         },
         plat::kIpcGroup, false},
        {"another account",
         [&] {
             return as(kNobody, kNobody,
                       [&] { return msgget(key, IPC_CREAT | 0666) >= 0 ? 0 : errno; });
         },
         kAgentGroup, false},
        // Its owner may set the group, but not the creator's group.
        {"another account that gave it the agent's group",
         [&] {
             return as(kNobody, kNobody, [&] {
                 int q = msgget(key, IPC_CREAT | 0666);
                 msqid_ds ds{};
                 if (q < 0 || msgctl(q, IPC_STAT, &ds) != 0) return errno;
                 ds.msg_perm.gid = kAgentGroup;
                 return msgctl(q, IPC_SET, &ds) == 0 ? 0 : errno;
             });
         },
         kAgentGroup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.make(), 0);
        const Seen before = seen(key);
        ASSERT_GE(before.id, 0);
        bool created = c.kept;
        const int q = ZVopenAgentQueue(key, c.group, &created);
        ASSERT_GE(q, 0);
        EXPECT_EQ(created, !c.kept);  // a replaced one is made anew
        const Seen after = seen(key);
        EXPECT_EQ(after.id, q);
        if (c.kept) {
            EXPECT_EQ(q, before.id);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.gid, c.regrouped ? c.group : before.gid);
        } else {
            EXPECT_NE(q, before.id);
            EXPECT_EQ(after.cuid, 0u);
            EXPECT_EQ(after.gid, c.group);
            EXPECT_EQ(after.mode, plat::kIpcMode);
        }
        msgctl(q, IPC_RMID, nullptr);
    }

    // Made by the server: the agent's group reads it, other accounts
    // outside group root do not.
    bool created = false;
    const int q = ZVopenAgentClientQueue(key, kAgentGroup);
    ASSERT_GE(q, 0);
    const Seen made = seen(key);
    EXPECT_EQ(made.gid, kAgentGroup);
    EXPECT_EQ(made.mode, plat::kIpcMode);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qbytes, kMsgQueueBytes);
    ASSERT_EQ(sendOne(q), 0);
    EXPECT_EQ(as(kNobody, kNobody, [&] { return receiveOne(key); }), EACCES);
    EXPECT_EQ(as(kAgentUid, kAgentGroup, [&] { return receiveOne(key); }), 0);
    // Found again: the same queue.
    EXPECT_EQ(ZVopenAgentQueue(key, kAgentGroup, &created), q);
    EXPECT_FALSE(created);
    msgctl(q, IPC_RMID, nullptr);
}

}  // namespace
