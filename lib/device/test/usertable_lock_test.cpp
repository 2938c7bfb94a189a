// The accounts' lock: made by the server's start-up in the mode of the
// shared objects, held by one process at a time, free again once its
// holder lets it go or ends; without its file nothing is held.
#include "device/usertable_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "eeprom_env.h"
#include "platform/ipc_access.h"

namespace {

enum class Other { Takes, Waits, Fails };

// What another process meets when it tries the lock now, without waiting.
Other another() {
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(devtest::host(kUserTableLockPath).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno == EWOULDBLOCK ? 1 : 2);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return Other::Fails;
    return WEXITSTATUS(status) == 0   ? Other::Takes
           : WEXITSTATUS(status) == 1 ? Other::Waits
                                      : Other::Fails;
}

class UserTableLockTest : public ::testing::Test {
   protected:
    void SetUp() override {
        std::filesystem::create_directories(devtest::host("/var/run"));
        ::unlink(devtest::host(kUserTableLockPath).c_str());
    }
};

TEST_F(UserTableLockTest, WithoutItsFileNothingIsHeld) {
    device::UserTableLock lock;
    EXPECT_FALSE(lock.take());
    EXPECT_FALSE(lock.held());
}

TEST_F(UserTableLockTest, MadeForRootAndTheGroupRoot) {
    devtest::put(kUserTableLockPath, "", 0666);  // one left with another mode
    ASSERT_TRUE(device::makeUserTableLock());
    struct stat st;
    ASSERT_EQ(::stat(devtest::host(kUserTableLockPath).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plat::kIpcMode);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_gid, plat::kIpcGroup);
    }
}

TEST_F(UserTableLockTest, OneHolderUntilItLetsGoOrEnds) {
    ASSERT_TRUE(device::makeUserTableLock());
    EXPECT_EQ(another(), Other::Takes);
    {
        device::UserTableLock lock;
        ASSERT_TRUE(lock.take());
        EXPECT_TRUE(lock.take()) << "held already";
        EXPECT_EQ(another(), Other::Waits);
        lock.release();
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(another(), Other::Takes);
        ASSERT_TRUE(lock.take());
        EXPECT_EQ(another(), Other::Waits);
    }
    EXPECT_EQ(another(), Other::Takes) << "let go at the end of its scope";
    // A holder that ends without letting go.
    pid_t pid = ::fork();
    if (pid == 0) {
        device::UserTableLock lock;
        ::_exit(lock.take() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(another(), Other::Takes);
}

}  // namespace
