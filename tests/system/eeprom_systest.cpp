// The EEPROM across processes: eeinit's boot copy, writers under
// "/eepromsem", a killed lock holder, and records seen by other processes.
#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "device/eeprom.h"
#include "harness.h"
#include "platform/eeprom_window.h"

namespace {

using namespace systest;

constexpr int kImageSize = 8192;

class EepromSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
    }
    void TearDown() override {
        SystemTest::TearDown();
        sem_unlink("/eepromsem");
    }

    // Runs a program to its end; its exit code.
    int run(const std::string& exe, const std::vector<std::string>& args, Proc** proc = nullptr) {
        Proc& p = start(exe, args);
        if (proc) *proc = &p;
        return waitExit(p);
    }
    int client(const std::vector<std::string>& args, Proc** proc = nullptr) {
        return run(program("tests/system/eeprom_client"), args, proc);
    }
    // The window file of a unit of this type, copied into the image.
    void bootUnit(const char* type) {
        ASSERT_EQ(run(program("sim/eeimage"), {eepromWindow(), type}), 0);
        ASSERT_EQ(run(program("eeprom_service/eeinit"), {}), 0);
    }
    std::string imageDump() {
        Proc* p = nullptr;
        EXPECT_EQ(client({"dump"}, &p), 0);
        std::string text = out(*p);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string window() { return readFile(eepromWindow()); }
    double secondsToRun(const std::vector<std::string>& args) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(client(args), 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

TEST_F(EepromSysTest, EeinitCopiesTheImageFileIntoTheSegment) {
    EXPECT_EQ(imageDump(), std::string(2 * kImageSize, '0'));
    bootUnit("Ondessa");
    std::string cells = window();
    ASSERT_EQ(cells.size(), size_t(kImageSize));
    EXPECT_EQ(cells.substr(1536 + 424, 8), std::string("Ondessa\0", 8));
    EXPECT_EQ(imageDump(), hex(cells));
    // A second run copies again and changes nothing else.
    EXPECT_EQ(run(program("eeprom_service/eeinit"), {}), 0);
    EXPECT_EQ(imageDump(), hex(cells));
}

TEST_F(EepromSysTest, EeinitFailsWithoutTheWindow) {
    Proc* p = nullptr;
    EXPECT_EQ(run(program("eeprom_service/eeinit"), {}, &p), 1);
    EXPECT_NE(out(*p).find("dsInitEeprom: unable to open /dev/mem"), std::string::npos);
    EXPECT_EQ(imageDump(), std::string(2 * kImageSize, '0'));

    addFile(plat::kEepromWindowPath, "short");  // a window file too small to map
    EXPECT_EQ(run(program("eeprom_service/eeinit"), {}, &p), 1);
    EXPECT_NE(out(*p).find("can't mmap 0xffb00000"), std::string::npos);
}

// Two writers of one two-page record and a reader run at once: the reader
// never sees a record made of both writers' pages, and device and image
// end equal.
TEST_F(EepromSysTest, ConcurrentWritersNeverInterleave) {
    bootUnit("VORN");
    const std::string at = "1632", len = "64";           // pages 1600..1663 and 1664..1727
    ASSERT_EQ(client({"write", at, len, "1", "1"}), 0);  // a whole record to start from
    // The reader runs for the whole life of both writers.
    Proc& r = start(program("tests/system/eeprom_client"), {"watch", at, len, path("/tmp/stop")});
    ASSERT_TRUE(waitForOutput(r, "watching"));
    Proc& a = start(program("tests/system/eeprom_client"), {"write", at, len, "16", "1000"});
    Proc& b = start(program("tests/system/eeprom_client"), {"write", at, len, "128", "1000"});
    EXPECT_EQ(waitExit(a, 20000ms), 0);
    EXPECT_EQ(waitExit(b, 20000ms), 0);
    addFile("/tmp/stop", "");
    EXPECT_EQ(waitExit(r, 20000ms), 0);
    EXPECT_EQ(out(r), "watching\nmixed=0\n");

    std::string cells = window();
    std::string record = cells.substr(1632, 64);
    EXPECT_EQ(record, std::string(64, record[0]));
    EXPECT_EQ(imageDump(), hex(cells));
    EXPECT_EQ(log().find("Broken eeprom"), std::string::npos);
}

TEST_F(EepromSysTest, KilledHolderDelaysOthersByAtMostTheWaitTime) {
    bootUnit("Morvessa");
    // A write with no holder, the quickest of three: what starting the
    // client and its write take on this build and load.
    double alone = 1e9;
    for (int i = 0; i < 3; i++)
        alone = std::min(alone, secondsToRun({"write", "1700", "8", "3", "1"}));
    const double wait = double(kEepromLockWaitNs) / 1e9;
    Proc& holder = start(program("tests/system/eeprom_client"), {"hold"});
    ASSERT_TRUE(waitForOutput(holder, "held"));
    ASSERT_EQ(kill(holder.pid, SIGKILL), 0);
    EXPECT_EQ(waitExit(holder), 128 + SIGKILL);

    double first = secondsToRun({"write", "1700", "8", "1", "1"});
    EXPECT_GE(first, wait - 0.05);
    EXPECT_LT(first, alone + wait + 1.5) << alone << " s alone";
    EXPECT_NE(log().find("Broken eeprom write semaphore"), std::string::npos);
    // The lock works normally again: no more waiting, where a lock still
    // broken would add the whole wait again.
    double next = secondsToRun({"write", "1700", "8", "2", "1"});
    EXPECT_LT(next, alone + 0.75 * wait) << alone << " s alone";
    EXPECT_EQ(window().substr(1700, 8), std::string(8, '\x02'));
}

TEST_F(EepromSysTest, RecordWrittenByOneProcessIsSeenByTheNext) {
    bootUnit("SOLO");
    ASSERT_EQ(client({"write", "1788", "16", "65", "1"}), 0);  // host name field
    std::string dump = imageDump();
    EXPECT_EQ(dump.substr(2 * 1788, 32), hex(std::string(16, 'A')));
    EXPECT_EQ(window().substr(1788, 16), std::string(16, 'A'));
}

TEST(EepromKernelModule, CompilesWhereHeadersAreInstalled) {
    bool headers = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/src", ec)) {
        std::string n = e.path().filename();
        if (n.starts_with("linux-headers-") && n.ends_with("-amd64") &&
            std::filesystem::exists(e.path() / "Makefile"))
            headers = true;
    }
    if (!headers) GTEST_SKIP() << "no kernel headers installed";
    EXPECT_TRUE(
        std::filesystem::exists(std::string(ZELV_BUILD_DIR) + "/eeprom_service/kmod/eeburn.ko"));
}

}  // namespace
