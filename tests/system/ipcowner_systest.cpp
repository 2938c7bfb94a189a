// Objects of the chassis that another local uid (65534, no group root)
// made or holds before a start: the chassis takes none of them as they
// are. Queues, segments, the EEPROM semaphore and the EEPROM service queue
// made under the chassis' keys and names are replaced by its own; a lock
// held on libpinctl's key file (on the board the installed library, which
// every account reads) stops no start and no power cycle.
#include <fcntl.h>
#include <mqueue.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "chassis.h"
#include "device/eeprom.h"
#include "eepromd/eeprom_msg.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/shmslot.h"
#include "pinctl/segment.h"
#include "platform/fd.h"
#include "platform/ipc_access.h"
#include "standins.h"

// Named: the system tests build as one unit, beside ipcaccess' helpers.
namespace ipcowner {

using namespace systest;

constexpr uid_t kForeignUid = 65534;

// Drops the child to kForeignUid in no group but its own; false when it
// cannot.
bool becomeForeign() {
    return becomeAccount(kForeignUid, false);
}

// Runs what in a child of kForeignUid: the errno it ends with (0: it did
// what it tried), 255 when it could not take the account.
int asForeign(const std::function<int()>& what) {
    pid_t pid = fork();
    if (pid < 0) return 254;
    if (pid == 0) {
        if (!becomeForeign()) _exit(255);
        _exit(what());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 254;
    return WEXITSTATUS(status);
}

// A child of kForeignUid that holds an exclusive flock on a file until it
// is dropped.
class ForeignLock {
   public:
    explicit ForeignLock(const std::string& hostPath) {
        int ready[2], hold[2];
        if (pipe(ready) != 0) return;
        if (pipe(hold) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            int rc = 0;
            int fd = -1;
            if (!becomeForeign())
                rc = 255;
            else if ((fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0 ||
                     flock(fd, LOCK_EX | LOCK_NB) != 0)
                rc = errno;
            const char c = char(rc);
            if (write(ready[1], &c, 1) != 1) _exit(1);
            char x;
            while (read(hold[0], &x, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_.reset(hold[1]);
        char c = 1;
        held_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 0;
        close(ready[0]);
    }
    ~ForeignLock() {
        hold_.reset();
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool held() const { return held_; }
    // Still holding: the child has not ended.
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

   private:
    pid_t pid_ = -1;
    plat::Fd hold_;
    bool held_ = false;
};

mq_attr serviceQueueAttr() {
    mq_attr a{};
    a.mq_maxmsg = kEepromdQueueMaxMsg;
    a.mq_msgsize = kEepromdMsgSize;
    return a;
}

// Owner and creator of a System V object, or the owner of a file twice.
struct Owner {
    bool present = false;
    uid_t uid = 0;
    uid_t cuid = 0;
};

class IpcOwnerTest : public ChassisTest {};

// Uid 65534 makes, open to everyone, each object under the keys and names
// of a chassis that ran once; at the next start every one of them is the
// chassis' own, and uid 65534 can send to, attach, open or lock none.
TEST_F(IpcOwnerTest, ObjectsAForeignUidMadeBeforeAStartAreReplaced) {
    startChassis(kVorn, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(stopChassis(), 0) << out(*launcher);

    enum Kind { Queue, Segment, Semaphore, PosixQueue };
    struct Row {
        const char* what;
        Kind kind;
        key_t key;
    };
    const std::vector<Row> rows = {
        {"server queue", Queue, keyOf(kServerKeyFile)},
        {"registration queue", Queue, keyOf(kServerRegKeyFile)},
        {"web queue", Queue, keyOf(kHttpKeyFile)},
        {"SNMP agent notice queue", Queue, kSnmpNoticeQueueKey},
        {"libpinctl segment", Segment, pinctlKey()},
        {"slot segment", Segment, kSlotShmKey},
        {"EEPROM semaphore", Semaphore, -1},
        {"EEPROM service queue", PosixQueue, -1},
    };
    // What uid 65534 makes, and what it tries once the chassis runs.
    auto make = [](const Row& r) -> int {
        umask(0);
        switch (r.kind) {
            case Queue:
                return msgget(r.key, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : errno;
            case Segment:
                // Larger than any of the chassis' segments: the chassis'
                // attachment of its own size would take it.
                return shmget(r.key, 1 << 20, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : errno;
            case Semaphore: {
                sem_t* s = sem_open(kEepromSemName, O_CREAT | O_EXCL, 0666, 1);
                if (s == SEM_FAILED) return errno;
                sem_close(s);
                return 0;
            }
            case PosixQueue: {
                mq_attr a = serviceQueueAttr();
                mqd_t q = mq_open(kEepromdQueue, O_RDWR | O_CREAT | O_EXCL, 0666, &a);
                if (q == mqd_t(-1)) return errno;
                mq_close(q);
                return 0;
            }
        }
        return EINVAL;
    };
    auto reach = [](const Row& r) -> int {
        switch (r.kind) {
            case Queue: {
                int q = msgget(r.key, 0);
                if (q < 0) return errno;
                CommMsg m{};
                m.type = MSG_TYPE_REQUEST;
                return msgsnd(q, &m, 2, IPC_NOWAIT) == 0 ? 0 : errno;
            }
            case Segment: {
                int id = shmget(r.key, 0, 0);
                if (id < 0) return errno;
                void* at = shmat(id, nullptr, 0);
                if (at == reinterpret_cast<void*>(-1)) return errno;
                shmdt(at);
                return 0;
            }
            case Semaphore: {
                sem_t* s = sem_open(kEepromSemName, 0);
                if (s == SEM_FAILED) return errno;
                sem_close(s);
                return 0;
            }
            case PosixQueue: {
                mqd_t q = mq_open(kEepromdQueue, O_WRONLY);
                if (q == mqd_t(-1)) return errno;
                mq_close(q);
                return 0;
            }
        }
        return EINVAL;
    };
    auto owner = [](const Row& r) {
        Owner o;
        switch (r.kind) {
            case Queue: {
                msqid_ds ds{};
                int id = msgget(r.key, 0);
                if (id < 0 || msgctl(id, IPC_STAT, &ds) != 0) return o;
                return Owner{true, ds.msg_perm.uid, ds.msg_perm.cuid};
            }
            case Segment: {
                shmid_ds ds{};
                int id = shmget(r.key, 0, 0);
                if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return o;
                return Owner{true, ds.shm_perm.uid, ds.shm_perm.cuid};
            }
            case Semaphore: {
                struct stat st {};
                const std::string f = std::string("/dev/shm/sem.") + (kEepromSemName + 1);
                if (stat(f.c_str(), &st) != 0) return o;
                return Owner{true, st.st_uid, st.st_uid};
            }
            case PosixQueue: {
                struct stat st {};
                mqd_t q = mq_open(kEepromdQueue, O_RDONLY);
                if (q == mqd_t(-1)) return o;
                bool ok = fstat(q, &st) == 0;
                mq_close(q);
                return ok ? Owner{true, st.st_uid, st.st_uid} : o;
            }
        }
        return o;
    };

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.kind == Queue || r.kind == Segment) {
            ASSERT_NE(r.key, -1);
        }
        ASSERT_EQ(asForeign([&] { return make(r); }), 0);
        const Owner o = owner(r);
        ASSERT_TRUE(o.present);
        ASSERT_EQ(o.uid, kForeignUid);
    }

    startChassis(kVorn, false);
    ASSERT_FALSE(HasFailure());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Owner o;
        // The web server's queue and the slot segment come with their
        // programs, after the launcher's "up".
        EXPECT_TRUE(waitUntil([&] {
            o = owner(r);
            return o.present && o.uid == 0 && o.cuid == 0;
        })) << "owner "
            << o.uid << ", creator " << o.cuid;
        EXPECT_EQ(asForeign([&] { return reach(r); }), EACCES);
    }
    // The key file the launcher makes for the pin segment is no more
    // readable by other uids than the queues' key files.
    struct stat st {};
    ASSERT_EQ(stat(path(pinctl::kShmKeyPath).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, plat::kIpcMode);
    EXPECT_EQ(stopChassis(), 0) << out(*launcher);
}

// Uid 65534 holds a lock on libpinctl's key file, open to every account as
// the installed library is on the board: the chassis starts, power-cycles
// and is up again while it holds it.
TEST_F(IpcOwnerTest, AForeignLockOnThePinKeyFileStopsNoStartAndNoPowerCycle) {
    addPinctlKeyFile();
    ASSERT_EQ(chmod(path(pinctl::kShmKeyPath).c_str(), 0644), 0);
    ForeignLock lock(path(pinctl::kShmKeyPath));
    ASSERT_TRUE(lock.held());

    startChassis(kVorn, false);
    ASSERT_FALSE(HasFailure());
    addFile(kRebootMarker, "reboot\n");
    EXPECT_TRUE(waitForOutput(*launcher, "chassis: up again after the power cycle", 120000ms))
        << out(*launcher);
    EXPECT_TRUE(lock.alive());
    EXPECT_EQ(stopChassis(), 0) << out(*launcher);
}

}  // namespace ipcowner
