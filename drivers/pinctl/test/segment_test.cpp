#include <stdio.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "pinctl_fixture.h"

using namespace pinctl_test;

TEST(Segment, AttachesOncePerProcess) {
    unsigned char* image = get_shm_eepromp();
    EXPECT_EQ(get_raw_shm_eepromp(), image);
    // With the key file gone, later calls still work: no second ftok.
    const std::string key = programRoot() + pinctl::kShmKeyPath;
    ASSERT_EQ(rename(key.c_str(), (key + ".away").c_str()), 0);
    EXPECT_EQ(get_shm_eepromp(), image);
    EXPECT_EQ(get_raw_shm_eepromp(), image);
    ASSERT_EQ(rename((key + ".away").c_str(), key.c_str()), 0);
}

TEST(Segment, TwoProcessesSeeTheSameBytes) {
    seg()->pins.out[3] = 0x5A;
    PeerResult r = runPeer({"peek", "11"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "90\n");

    ASSERT_EQ(runPeer({"poke", "1030", "7"}).exitCode, 0);
    EXPECT_EQ(get_shm_eepromp()[6], 7);
    get_shm_eepromp()[6] = 0;
    seg()->pins.out[3] = 0;
}

TEST(Segment, FirstProcessFindsItZeroAndItOutlivesProcesses) {
    SegmentRoot tmp;
    ASSERT_TRUE(tmp.ok());
    const std::string& root = tmp.path();
    EXPECT_EQ(runPeer({"zero"}, root).exitCode, 0);
    ASSERT_EQ(runPeer({"poke", "9215", "171"}, root).exitCode, 0);
    EXPECT_EQ(runPeer({"peek", "9215"}, root).out, "171\n");
}

TEST(Segment, MissingKeyFileEndsTheProcess) {
    SegmentRoot tmp(false);
    ASSERT_TRUE(tmp.ok());
    PeerResult r = runPeer({"attach"}, tmp.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("ftok: ", 0), 0u) << r.err;
}

// A segment found without its lock set up (its creator died before it set
// it up) is not waited on for ever: the attaching process ends with a
// clear error.
TEST(Segment, ASegmentWhoseLockIsNeverSetUpEndsTheAttachmentInTime) {
    SegmentRoot tmp;
    ASSERT_TRUE(tmp.ok());
    key_t key = ftok((tmp.path() + pinctl::kShmKeyPath).c_str(), pinctl::kShmProjectId);
    ASSERT_NE(key, -1);
    ASSERT_NE(shmget(key, pinctl::kShmSize, IPC_CREAT | IPC_EXCL | 0660), -1);
    PeerResult r = runPeer({"attach"}, tmp.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pin lock of the segment was not set up within"), std::string::npos)
        << r.err;
}
