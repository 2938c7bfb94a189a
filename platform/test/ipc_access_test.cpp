#include "platform/ipc_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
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
struct Case {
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
    const Case cases[] = {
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
    for (const Case& c : cases) {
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

}  // namespace
