// Slot value shared memory: create, attach, bounded copies. Each test runs
// in an IPC namespace of its own so the fixed key never meets the host's.
#include "msg/shmslot.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ipc_access.h"

namespace {

class ShmSlotTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // Unsharing needs privilege, so where it is denied the test is skipped, not failed. On
        // success the process moves into an empty namespace, so no segment of an earlier test is
        // found.
        if (::unshare(CLONE_NEWIPC) != 0)
            GTEST_SKIP() << "no IPC namespace: " << std::strerror(errno);
    }
    void TearDown() override {
        // Size 0 without IPC_CREAT only looks the key up: a test that made no segment gets -1
        // here.
        int id = ::shmget(kSlotShmKey, 0, 0);
        if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
    }
};

TEST_F(ShmSlotTest, ZeroSizeLeavesErrorUntouched) {
    // An arbitrary marker: it survives only if neither call writes an error for size 0.
    int err = 12345;
    EXPECT_EQ(shm_server_init(0, &err), nullptr);
    EXPECT_EQ(shm_client_init(0, &err), nullptr);
    EXPECT_EQ(err, 12345);
}

TEST_F(ShmSlotTest, ClientBeforeServerSaysNoSuchSegment) {
    int err = 0;
    EXPECT_EQ(shm_client_init(2352, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
}

TEST_F(ShmSlotTest, ServerCreatesWithModeAndClientSeesItsBytes) {
    int err = 0;
    auto* srv = static_cast<unsigned char*>(shm_server_init(3 * 2352, &err));
    ASSERT_NE(srv, nullptr) << err;
    shmid_ds ds{};
    ASSERT_EQ(::shmctl(shmSlotId(), IPC_STAT, &ds), 0);
    // The mask drops the status flags the kernel keeps in the same field.
    EXPECT_EQ(ds.shm_perm.mode & 0777, plat::kIpcMode);
    EXPECT_EQ(ds.shm_perm.gid, plat::kIpcGroup);
    EXPECT_EQ(ds.shm_segsz, size_t(3 * 2352));

    const char text[] = "12.5 13.0";
    // Bytes 2360 to 2369, the closing NUL included, lie inside the 4704 bytes the client asks for
    // below.
    ASSERT_EQ(shm_write(text, srv + 2352 + 8, sizeof text), 0);
    auto* cli = static_cast<unsigned char*>(shm_client_init(2352 * 2, &err));
    ASSERT_NE(cli, nullptr);
    char got[sizeof text] = {};
    ASSERT_EQ(shm_read(cli + 2352 + 8, got, sizeof got), 0);
    EXPECT_STREQ(got, text);
    // A client may not ask for more than the creator made.
    EXPECT_EQ(shm_client_init(4 * 2352, &err), nullptr);
    // 9408 bytes asked of a 7056-byte segment.
    EXPECT_EQ(err, EINVAL);
}

TEST(ShmSlotCopy, CopiesExactlyNAndRefusesEmptyOrNull) {
    std::vector<unsigned char> src(64, 0xAB), dst(64, 0);
    EXPECT_EQ(shm_write(src.data(), dst.data(), 0), -1);
    EXPECT_EQ(dst, std::vector<unsigned char>(64, 0));
    EXPECT_EQ(shm_write(nullptr, dst.data(), 4), -1);
    EXPECT_EQ(shm_read(src.data(), nullptr, 4), -1);
    // Bytes 0 to 43 change and 44 to 63 must stay 0, which would show an overrun.
    EXPECT_EQ(shm_write(src.data(), dst.data(), 44), 0);
    for (size_t i = 0; i < dst.size(); i++) EXPECT_EQ(dst[i], i < 44 ? 0xAB : 0) << i;
}

}  // namespace
