// Checks of the fixture itself: isolation, programs, stop, clean-up.
#include <gtest/gtest-spi.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "chassis.h"
#include "harness.h"
#include "platform/fd.h"

namespace systest {
namespace {

class HarnessTest : public SystemTest {};

// Ended or a zombie (an orphan of the PID namespace is left to its first
// process, this one).
bool gone(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(HarnessTest, RunsInItsOwnNamespacesAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "namespaces need root";
    EXPECT_EQ(::getpid(), 1);
    plat::Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(s.valid());
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(s.get(), SIOCGIFFLAGS, &ifr), 0);
    EXPECT_TRUE(ifr.ifr_flags & IFF_UP);
    // Only the loopback exists here: the host's interfaces are out of reach.
    EXPECT_EQ(if_nametoindex("eth0"), 0u);
}

TEST_F(HarnessTest, FeedsCapturesAndWaitsForPrograms) {
    Proc& p = start("/bin/sh",
                    {"-c",
                     "read line; echo \"got $line $ZELV_ROOT $1\"; echo oops >&2;"
                     " echo 'sh: ready' >> \"$ZELV_ROOT/var/log/zelv.log\"; exit 3",
                     "sh", "arg1"},
                    {{"EXTRA", "x"}});
    ASSERT_TRUE(running(p));
    ASSERT_TRUE(send(p, "hello\n"));
    EXPECT_TRUE(waitForLog("sh: ready"));
    ASSERT_TRUE(waitUntil([&] { return !running(p); }));
    // Its input has no reader left: the write fails, the tests go on.
    EXPECT_FALSE(send(p, "late\n"));
    EXPECT_EQ(waitExit(p), 3);
    EXPECT_EQ(out(p), "got hello " + root() + " arg1\n");
    EXPECT_EQ(err(p), "oops\n");
}

TEST_F(HarnessTest, StopKillsAProgramThatIgnoresTermAndWhatItForked) {
    Proc& p = start("/bin/sh",
                    {"-c", "trap '' TERM; sleep 1000 & echo $! > \"$ZELV_ROOT/tmp/child\"; wait"});
    ASSERT_TRUE(waitUntil([&] {
        std::string t = readFile(path("/tmp/child"));
        return !t.empty() && t.back() == '\n';
    }));
    pid_t child = std::stoi(readFile(path("/tmp/child")));
    EXPECT_EQ(waitExit(p, 100ms), -1);
    EXPECT_EQ(stop(p, 200ms), 128 + SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return gone(child); }));
}

TEST_F(HarnessTest, ReportsAProgramThatCannotStart) {
    Proc& p = start(path("/bin/missing"));
    EXPECT_EQ(waitExit(p), 127);
    EXPECT_EQ(err(p), "exec failed\n");
}

// The programs' sanitizer options name a log file in the root, and what a
// program writes there is what the fixture reports.
TEST_F(HarnessTest, ReadsTheSanitizerReportsOfItsPrograms) {
    Proc& p = start("/bin/sh",
                    {"-c",
                     "for v in \"$ASAN_OPTIONS\" \"$TSAN_OPTIONS\" \"$UBSAN_OPTIONS\";"
                     " do echo \"${v##*:}\"; done;"
                     " echo 'WARNING: ThreadSanitizer: data race' > \"${TSAN_OPTIONS##*=}.9\""});
    ASSERT_EQ(waitExit(p), 0) << err(p);
    std::string at = "log_path=" + root() + "/sanitizer/report\n";
    EXPECT_EQ(out(p), at + at + at);
    EXPECT_NE(sanitizerReports().find("report.9:\nWARNING: ThreadSanitizer: data race"),
              std::string::npos)
        << sanitizerReports();
    ASSERT_EQ(::unlink(path("/sanitizer/report.9").c_str()), 0);
    EXPECT_EQ(sanitizerReports(), "");

    // LeakSanitizer's note of a thread that ended during its check at exit
    // reports nothing alone, and hides nothing written with it.
    const std::string note = "==171==Unable to get registers from thread 170.\n";
    addFile("/sanitizer/report.170", note);
    EXPECT_EQ(sanitizerReports(), "");
    addFile("/sanitizer/report.170", note + "==171==ERROR: LeakSanitizer: detected memory leaks\n");
    EXPECT_NE(sanitizerReports().find("ERROR: LeakSanitizer"), std::string::npos);
    ASSERT_EQ(::unlink(path("/sanitizer/report.170").c_str()), 0);
}

TEST_F(HarnessTest, RemovesTheRootAndItsIpcObjects) {
    addFile("/tmp/Server", "");
    addFile("/tmp/extra", "");
    addKeyFile("/tmp/extra", 'X');
    int q = msgget(keyOf("/tmp/Server"), IPC_CREAT | 0600);
    int shm = shmget(keyOf("/tmp/extra", 'X'), 4096, IPC_CREAT | 0600);
    int sem = semget(keyOf("/tmp/extra", 'X'), 1, IPC_CREAT | 0600);
    ASSERT_GE(q, 0);
    ASSERT_GE(shm, 0);
    ASSERT_GE(sem, 0);
    std::string oldRoot = root();

    TearDown();
    struct msqid_ds mq;
    struct shmid_ds sh;
    EXPECT_NE(msgctl(q, IPC_STAT, &mq), 0);
    EXPECT_NE(shmctl(shm, IPC_STAT, &sh), 0);
    EXPECT_EQ(semctl(sem, 0, GETVAL), -1);
    EXPECT_NE(::access(oldRoot.c_str(), F_OK), 0);
    SetUp();
}

// A chassis that does not come up ends the test inside the helper, with the
// launcher's output, however deep the helper that asked for it.
class HarnessChassisTest : public ChassisTest {
   protected:
    void boot() { startChassis(TypeCase{"NoSuchType", 0, nullptr, false}, false); }
};

TEST_F(HarnessChassisTest, AChassisThatDoesNotComeUpEndsTheTest) {
    bool wentOn = false, ended = false;
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                boot();
                wentOn = true;
            } catch (const StartFailed&) {
                ended = true;
            }
        },
        "unknown system type NoSuchType");
    EXPECT_TRUE(ended);
    EXPECT_FALSE(wentOn);
    ASSERT_NE(launcher, nullptr);
    EXPECT_NE(waitExit(*launcher), 0);
}

}  // namespace
}  // namespace systest
