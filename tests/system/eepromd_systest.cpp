// The EEPROM service daemon on the simulated board, driven through its
// queue by a test client: reads, page-split writes checked in the driver's
// request log, a chip that never completes, reply names it refuses, and
// who may write to its queue.
#include <mqueue.h>
#include <semaphore.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eepromd/eeprom_msg.h"
#include "harness.h"
#include "platform/eeburn.h"

namespace {

using namespace systest;
using plat::kEeburnSimFaults;
using plat::kEeburnSimLog;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class EepromdSysTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        addFile(kEeburnSimLog, "");  // the simulated driver logs each request
    }
    void TearDown() override {
        SystemTest::TearDown();
        mq_unlink(kEepromdQueue);  // gone with the namespace, unless run without one
        sem_unlink("/eepromsem");
    }

    // Runs a program to its end; its exit code and output.
    std::pair<int, std::string> run(const std::string& exe, const std::vector<std::string>& args) {
        Proc& p = start(exe, args);
        int rc = waitExit(p, 15000ms);
        return {rc, out(p)};
    }
    std::string client(const std::vector<std::string>& args, int wantExit = 0) {
        auto [rc, text] = run(program("tests/system/eeservice_client"), args);
        EXPECT_EQ(rc, wantExit) << args[0] << ": " << text;
        return text;
    }
    // A unit's EEPROM in the window file, copied into the image.
    void bootUnit(const char* type) {
        ASSERT_EQ(run(program("sim/eeimage"), {eepromWindow(), type}).first, 0);
        ASSERT_EQ(run(program("eeprom_service/eeinit"), {}).first, 0);
    }
    Proc& startEepromd(const std::string& exe = program("eeprom_service/eepromd"),
                       const std::vector<std::string>& args = {}) {
        Proc& d = start(exe, args);
        EXPECT_TRUE(waitForOutput(d, "eeprom_thread:\n")) << err(d);
        return d;
    }
    std::string window() { return readFile(eepromWindow()); }
    std::string image() {
        auto [rc, text] = run(program("tests/system/eeprom_client"), {"dump"});
        EXPECT_EQ(rc, 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string driverLog() { return readFile(path(kEeburnSimLog)); }
};

TEST_F(EepromdSysTest, ServesReadsAndPageSplitWrites) {
    bootUnit("VORN");
    Proc& d = startEepromd();
    std::string cells = window();

    EXPECT_EQ(client({"read", "1536", "16"}),
              "status=0 data=" + hex(cells.substr(1536, 16)) + "\n");
    EXPECT_EQ(client({"read", "0", "65"}), "status=1 data=" + std::string(128, '0') + "\n");
    EXPECT_EQ(client({"op", "3"}), "op=3 status=77\n");  // answered as sent
    EXPECT_EQ(driverLog(), "");                          // none of these wrote

    const std::string bytes = "a0a1a2a3a4a5a6a7a8a9";
    EXPECT_EQ(client({"write", "60", bytes}), "status=0\n");
    EXPECT_EQ(driverLog(),
              "offset=60 length=4 write=1 polls=0 result=0\n"
              "offset=64 length=6 write=1 polls=0 result=0\n");
    cells = window();
    EXPECT_EQ(hex(cells.substr(60, 10)), bytes);
    EXPECT_EQ(image(), hex(cells));
    EXPECT_EQ(client({"read", "60", "10"}), "status=0 data=" + bytes + "\n");

    // A zero-length write succeeds and reaches no driver.
    EXPECT_EQ(client({"write", "100", ""}), "status=0\n");
    EXPECT_EQ(count(driverLog(), "\n"), 2u);
    EXPECT_TRUE(running(d));
}

TEST_F(EepromdSysTest, ChipThatNeverCompletesFailsTheWriteAndServingGoesOn) {
    bootUnit("Morvessa");
    Proc& d = startEepromd();
    const std::string before = window();
    const std::string imageBefore = image();
    std::string bytes = hex(before.substr(200, 3));
    for (char& c : bytes) c = c == 'f' ? '0' : 'f';  // differs in every byte

    addFile(kEeburnSimFaults, "busy_sleeps 1000000\n");
    EXPECT_EQ(client({"write", "200", bytes}), "status=2\n");
    EXPECT_TRUE(waitForOutput(d, "write_eeprom: write to eeprom failed\n"));
    EXPECT_EQ(driverLog(), "offset=200 length=3 write=1 polls=4 result=0\n");
    EXPECT_EQ(window(), before);
    EXPECT_EQ(image(), imageBefore);  // refreshed from a window that kept its bytes

    addFile(kEeburnSimFaults, "");  // the chip works again
    EXPECT_EQ(client({"write", "200", bytes}), "status=0\n");
    EXPECT_EQ(hex(window().substr(200, 3)), bytes);
    EXPECT_EQ(image(), hex(window()));
    EXPECT_TRUE(running(d));
}

// A client that reads no answers (its queue full) holds up nobody: its
// answer is dropped and logged, and the next client is served.
TEST_F(EepromdSysTest, AFullReplyQueueDoesNotStallTheService) {
    bootUnit("VORN");
    Proc& d = startEepromd();
    EXPECT_EQ(client({"fullreply"}), "served\n");
    EXPECT_TRUE(waitForLog("eeprom_thread: answer not sent")) << log();
    EXPECT_EQ(client({"read", "0", "2"}), "status=0 data=" + hex(window().substr(0, 2)) + "\n");
    EXPECT_TRUE(running(d));
}

TEST_F(EepromdSysTest, BadReplyNamesAreDroppedAndTheNextRequestIsServed) {
    bootUnit("VORN");
    Proc& d = startEepromd();
    // Without the "/", another "/", no end within the 20 bytes, empty.
    const char* bad[] = {"{own}", "/a/b", "/eesvc/../x", "{20}", ""};
    for (const char* name : bad) EXPECT_EQ(client({"badname", name}), "dropped\n") << name;
    EXPECT_EQ(count(log(), "request with a bad reply queue name dropped"), std::size(bad));
    // A well-formed name of no queue: the open fails, the request is dropped.
    EXPECT_EQ(client({"badname", "/nobody"}), "dropped\n");
    EXPECT_NE(err(d).find("Server: Not able to open client queue"), std::string::npos);
    EXPECT_EQ(driverLog(), "");
    EXPECT_EQ(client({"read", "0", "4"}), "status=0 data=" + hex(window().substr(0, 4)) + "\n");
}

TEST_F(EepromdSysTest, OnlyTheOwnerMayWriteToTheQueue) {
    bootUnit("VORN");
    startEepromd();
    EXPECT_EQ(client({"mode"}), "mode=600\n");
    // Operators are in the group root: not enough to write.
    EXPECT_EQ(client({"writeas", "1001"}), "refused\n");
}

TEST_F(EepromdSysTest, QueueLeftOpenByAnEarlierStartIsClosed) {
    bootUnit("VORN");
    EXPECT_EQ(client({"leave0777"}), "created\n");
    EXPECT_EQ(client({"mode"}), "mode=777\n");
    startEepromd();
    EXPECT_EQ(client({"mode"}), "mode=600\n");
    EXPECT_EQ(client({"writeas", "1001"}), "refused\n");
    EXPECT_EQ(client({"read", "0", "2"}), "status=0 data=" + hex(window().substr(0, 2)) + "\n");
}

// Without the right to lock memory the window is mapped all the same: the
// failed lock is logged once and the service works.
TEST_F(EepromdSysTest, FailedMemoryLockIsLoggedOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers make mlock succeed without locking";
#endif
    bootUnit("VORN");
    startEepromd("/usr/bin/setpriv",
                 {"--inh-caps=-ipc_lock", "--bounding-set=-ipc_lock", "--", "/usr/bin/prlimit",
                  "--memlock=0:0", "--", program("eeprom_service/eepromd")});
    EXPECT_EQ(client({"write", "300", "0102"}), "status=0\n");
    EXPECT_EQ(client({"read", "300", "2"}), "status=0 data=0102\n");
    EXPECT_EQ(count(log(), "EEPROM window not locked in memory"), 1u);
}

}  // namespace
