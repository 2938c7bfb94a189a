#include "platform/ipc_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/fd.h"
#include "testsupport/temp_root.h"

namespace {

// A group other than root that the object starts in (as root only: other
// accounts cannot give a file away).
constexpr gid_t kOtherGroup = 65534;

struct Perm {
    mode_t mode;
    gid_t gid;
};

// Each kind of shared object made open to everyone, in another group when
// the test runs as root, then brought to the shared mode.
struct ObjectCase {
    const char* what;
    std::function<bool(const std::string& dir)> makeOpenAndRestrict;
    std::function<Perm()> perm;
};

TEST(IpcAccess, AnObjectOpenToEveryoneIsBroughtToOwnerAndGroupRoot) {
    testsupport::TempDir dir("zelvipc");
    const bool root = geteuid() == 0;
    const gid_t start = root ? kOtherGroup : getegid();
    int queue = -1, segment = -1;
    plat::Fd file;
    const std::string sem = "/zelv-ipc-test-" + std::to_string(getpid());
    const std::string semFile = "/dev/shm/sem.zelv-ipc-test-" + std::to_string(getpid());
    auto statPerm = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? Perm{st.st_mode & 07777, st.st_gid} : Perm{};
    };
    const ObjectCase cases[] = {
        {"key file",
         [&](const std::string& d) {
             file.reset(open((d + "/key").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
             return file && fchmod(file.get(), 0666) == 0 &&
                    fchown(file.get(), uid_t(-1), start) == 0 && plat::restrictFile(file.get());
         },
         [&] { return statPerm(dir.path() + "/key"); }},
        {"queue",
         [&](const std::string&) {
             queue = msgget(IPC_PRIVATE, IPC_CREAT | 0666);
             msqid_ds ds{};
             if (queue < 0 || msgctl(queue, IPC_STAT, &ds) != 0) return false;
             ds.msg_perm.gid = start;
             return msgctl(queue, IPC_SET, &ds) == 0 && plat::restrictQueue(queue);
         },
         [&] {
             msqid_ds ds{};
             msgctl(queue, IPC_STAT, &ds);
             return Perm{ds.msg_perm.mode & 0777u, ds.msg_perm.gid};
         }},
        {"segment",
         [&](const std::string&) {
             segment = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0666);
             shmid_ds ds{};
             if (segment < 0 || shmctl(segment, IPC_STAT, &ds) != 0) return false;
             ds.shm_perm.gid = start;
             return shmctl(segment, IPC_SET, &ds) == 0 && plat::restrictSegment(segment);
         },
         [&] {
             shmid_ds ds{};
             shmctl(segment, IPC_STAT, &ds);
             return Perm{ds.shm_perm.mode & 0777u, ds.shm_perm.gid};
         }},
        {"named semaphore",
         [&](const std::string&) {
             mode_t old = umask(0);
             sem_t* s = sem_open(sem.c_str(), O_CREAT | O_EXCL, 0666, 1);
             umask(old);
             if (s == SEM_FAILED) return false;
             sem_close(s);
             return chown(semFile.c_str(), uid_t(-1), start) == 0 &&
                    plat::restrictSemaphore(sem.c_str());
         },
         [&] { return statPerm(semFile); }},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.makeOpenAndRestrict(dir.path()));
        const Perm p = c.perm();
        EXPECT_EQ(p.mode, plat::kIpcMode);
        if (root) {
            EXPECT_EQ(p.gid, plat::kIpcGroup);
        }
    }
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
    if (segment >= 0) shmctl(segment, IPC_RMID, nullptr);
    sem_unlink(sem.c_str());
}

// Owner and creator of each kind of object, as the opens see them.
struct Made {
    int id;  // queue or segment id; 0 for the semaphore
    uid_t uid;
    uid_t cuid;
};

// Runs what in a child of uid 65534 (no group root); its exit status.
int asNobody(const std::function<int()>& what) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        _exit(what());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 254;
    return WEXITSTATUS(status);
}

struct OwnCase {
    const char* what;
    std::function<int()> makeOpen;  // as another uid: 0 when made
    std::function<int()> open;      // through the platform's open: the id, -1 on failure
    std::function<Made()> stat;
    std::function<void()> remove;
};

// An object another uid made under the chassis' key or name is removed and
// made again as the caller's; one the caller made is taken as it is.
TEST(IpcAccess, AnObjectOfAnotherUidIsReplacedAndAnOwnOneKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another uid";
    const key_t key = key_t(0x5a000000 | (getpid() & 0xffffff));
    const std::string sem = "/zelv-own-test-" + std::to_string(getpid());
    const std::string semFile = "/dev/shm/sem.zelv-own-test-" + std::to_string(getpid());
    sem_t* opened = SEM_FAILED;
    const OwnCase cases[] = {
        {"queue", [&] { return msgget(key, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : errno; },
         [&] { return plat::openQueue(key); },
         [&] {
             msqid_ds ds{};
             int id = msgget(key, 0);
             if (id < 0 || msgctl(id, IPC_STAT, &ds) != 0) return Made{-1, 0, 0};
             return Made{id, ds.msg_perm.uid, ds.msg_perm.cuid};
         },
         [&] { msgctl(msgget(key, 0), IPC_RMID, nullptr); }},
        {"segment",
         [&] { return shmget(key, 1 << 16, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : errno; },
         [&] { return plat::openSegment(key, 4096, true, nullptr); },
         [&] {
             shmid_ds ds{};
             int id = shmget(key, 0, 0);
             if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return Made{-1, 0, 0};
             return Made{id, ds.shm_perm.uid, ds.shm_perm.cuid};
         },
         [&] { shmctl(shmget(key, 0, 0), IPC_RMID, nullptr); }},
        {"named semaphore",
         [&] {
             sem_t* s = sem_open(sem.c_str(), O_CREAT | O_EXCL, 0666, 1);
             if (s == SEM_FAILED) return errno;
             sem_close(s);
             return 0;
         },
         [&] {
             if (opened != SEM_FAILED) sem_close(opened);
             opened = plat::openSemaphore(sem.c_str(), 1);
             return opened == SEM_FAILED ? -1 : 0;
         },
         [&] {
             struct stat st {};
             if (::stat(semFile.c_str(), &st) != 0) return Made{-1, 0, 0};
             return Made{int(st.st_ino), st.st_uid, st.st_uid};
         },
         [&] {
             if (opened != SEM_FAILED) sem_close(opened);
             opened = SEM_FAILED;
             sem_unlink(sem.c_str());
         }},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(asNobody(c.makeOpen), 0);
        ASSERT_EQ(c.stat().uid, 65534u);
        EXPECT_GE(c.open(), 0);
        const Made mine = c.stat();
        EXPECT_EQ(mine.uid, 0u);
        EXPECT_EQ(mine.cuid, 0u);
        // The chassis' own is kept: a second open finds the same object.
        EXPECT_GE(c.open(), 0);
        EXPECT_EQ(c.stat().id, mine.id);
        c.remove();
    }
}

// The owner of a System V object may give it to root, but not its
// creator: both are checked.
TEST(IpcAccess, OwnerAndCreatorMustBothBeRootOrTheCaller) {
    const uid_t self = geteuid();
    EXPECT_TRUE(plat::chassisOwned(0, 0));
    EXPECT_TRUE(plat::chassisOwned(self, self));
    EXPECT_TRUE(plat::chassisOwned(0, self));
    const uid_t other = self == 65534 ? 65533 : 65534;
    EXPECT_FALSE(plat::chassisOwned(0, other));
    EXPECT_FALSE(plat::chassisOwned(other, 0));
    EXPECT_FALSE(plat::chassisOwned(other, other));
}

}  // namespace
