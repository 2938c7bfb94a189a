// The road of one request on an Ondessa chassis: a client registered as
// "http" asks the server for an attribute of the module in slot 3; the
// request travels server, lc-morv and the module endpoint /tmp/ZelvSrvr
// (played here by the tests' scripted module peer) and back. A setting
// changes the module's value, the shared segment of key 567801 holds the
// cached text, and an exchange that meets a running one fails at once.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "harness.h"
#include "helpers/peer_text.h"
#include "modmsg/endpoint.h"
#include "msg/commxml.h"
#include "msg/shmslot.h"
#include "testsupport/module_peer.h"

namespace {

using namespace systest;

constexpr size_t kBoardInfoSize = 2352;
constexpr size_t kAttenuationValue = 8 + 88 * 17 + 44;  // pair 17, value entry
// The line-card daemon finds its cards in its first supervision pass, 10 s
// after its start.
constexpr Ms kFirstPass = 25000ms;

using testsupport::Seen;

// The module endpoint of the chassis: an OA-EDFA20 in slot 3, the other
// slots empty. Holding makes it leave inventory reads unanswered.
class Endpoint {
   public:
    explicit Endpoint(const std::string& hostPath)
        : peer_(hostPath, [this](const Seen& w) -> std::optional<std::vector<uint8_t>> {
              if (!w.checksumOk) return std::nullopt;
              auto a = answer(w);
              if (!a) return std::nullopt;
              return testsupport::answerFrame(w, w.command == 1 ? 2 : 0, *a);
          }) {}
    bool ok() const { return peer_.ok(); }
    std::vector<Seen> seen() { return peer_.seen(); }
    // Blocks until n inventory reads (opcode 37) have come, or the time is up.
    bool waitForInventoryReads(size_t n, Ms timeout) {
        return peer_.waitUntil(
            [n](const std::vector<Seen>& seen) {
                size_t reads = 0;
                for (const Seen& w : seen) reads += w.opcode == 37;
                return reads >= n;
            },
            timeout);
    }

    std::atomic<bool> hold{false};

   private:
    // Runs on the peer's thread only.
    std::optional<std::string> answer(const Seen& w) {
        int slot = w.address >> 8 & 15;
        if (w.opcode == 37) {
            if (hold) return std::nullopt;
            return slot == 3 ? std::string("\x00\x06 OA-EDFA20", 12)
                             : std::string("\x00\xff Empty", 8);
        }
        if (slot != 3) return std::nullopt;
        // The identity the supervision reads once, the versions it tells.
        if (w.command == 1 && (w.opcode == 3 || w.opcode == 4)) return "";
        if (w.opcode == 1) return std::string("SN0003", 7);
        if (w.opcode == 5) return std::string("OA-EDFA20", 10);
        if (w.opcode == 3) return std::string("2.1", 4);
        if (w.opcode == 4) return std::string("1.0", 4);
        if (w.command == 1 && w.opcode == 44) {
            // "<index> <value>": the channel's token takes the value.
            std::istringstream in(w.payload.c_str());
            int index = 0;
            std::string v;
            in >> index >> v;
            tokens_[size_t(index - 1) % tokens_.size()] = v;
            return "";
        }
        if (w.opcode == 44) return tokens_[0] + " " + tokens_[1];
        if (w.opcode == 7) return std::string("\x01\xab", 2);
        return std::nullopt;
    }

    std::vector<std::string> tokens_{"3.0", "4.0"};
    testsupport::ModulePeer peer_;  // last: its thread uses the members above
};

// The daemons of the road and a client registered as "http".
template <class Base>
class LinecardRoad : public Base {
   protected:
    void startDaemons() {
        this->addFile(kCommonDef,
                      readFile(std::string(ZELV_SOURCE_DIR) + "/tests/system/data/server_def.xml"));
        this->start(program("server/server"), {kCommonDef});
        ASSERT_TRUE(this->waitForLog("server started"));
        lc_ = &this->start(program("linecard/morvessa/lc-morv"), {"-"});
        ASSERT_TRUE(this->waitForLog("lc-morv started")) << this->log();
        http_ = &this->start(program("tests/system/server_peer"), {"http"});
        ASSERT_TRUE(this->waitForOutput(*http_, "registered http"));
    }

    // Sends a request as the web server would; the reply with its id.
    std::optional<NotifyStruct> ask(const char* label, int slot, int index, const char* value) {
        ReqStruct r{};
        r.id = ++lastId_;
        std::snprintf(r.src, sizeof r.src, "http");
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
        std::snprintf(r.value, sizeof r.value, "%s", value);
        r.index = index;
        r.slot = slot;
        r.system = 8;
        if (!this->send(*http_, "raw " + peertext::escape(createRequestStr(&r)) + "\n"))
            return std::nullopt;
        std::optional<NotifyStruct> found;
        waitUntil([&] {
            std::istringstream in(this->out(*http_));
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("msg 1 ", 0) != 0) continue;
                NotifyStruct n{};
                if (parseResponseStr(peertext::unescape(line.substr(6)).c_str(), &n) == 0 &&
                    n.id == r.id) {
                    found = n;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Asks until the answer is not "NA" (the slot's card is being read).
    std::optional<NotifyStruct> askKnown(const char* label, int slot, int index) {
        std::optional<NotifyStruct> n;
        waitUntil(
            [&] {
                n = ask(label, slot, index, "");
                return n && std::strcmp(n->value, "NA") != 0;
            },
            kFirstPass);
        return n;
    }
    // An EEPROM read of slot 3 until one meets the running inventory read.
    bool busyExchangeFailsAtOnce() {
        return waitUntil(
            [&] {
                auto n = ask("EEprom", 3, 1, " get 0 2");
                return n && std::strcmp(n->value, "NA") == 0 &&
                       this->log().find("QueryIntf_LowLevel:IPC busy, indx 3, opcode 7") !=
                           std::string::npos;
            },
            kFirstPass);
    }
    // The text of a cache entry of a slot's area in the segment of key 567801.
    std::string segmentText(int slot, size_t offset, uint32_t* stamp) {
        int id = ::shmget(kSlotShmKey, 0, 0);
        if (id < 0) return "no segment";
        auto* seg = static_cast<const uint8_t*>(::shmat(id, nullptr, SHM_RDONLY));
        if (seg == reinterpret_cast<const uint8_t*>(-1)) return "no attach";
        const uint8_t* e = seg + size_t(slot) * kBoardInfoSize + offset;
        std::string text(reinterpret_cast<const char*>(e),
                         strnlen(reinterpret_cast<const char*>(e), 40));
        *stamp = uint32_t(e[40]) << 24 | uint32_t(e[41]) << 16 | uint32_t(e[42]) << 8 | e[43];
        ::shmdt(seg);
        return text;
    }

    int lastId_ = 100;
    Proc* lc_ = nullptr;
    Proc* http_ = nullptr;
};

// The module endpoint played by the test itself.
class LinecardSysTest : public LinecardRoad<SystemTest> {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        addPinctlKeyFile();
        addIpcKey(kSlotShmKey);
        ASSERT_EQ(waitExit(start(program("sim/eeimage"), {eepromWindow(), "Ondessa"})), 0);
        ASSERT_EQ(waitExit(start(program("eeprom_service/eeinit"), {})), 0);
        // The module serial port: a pseudo-terminal, as the simulated board gives.
        pty_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(pty_, 0);
        ASSERT_EQ(::grantpt(pty_), 0);
        ASSERT_EQ(::unlockpt(pty_), 0);
        addDir("/dev/tts");
        ASSERT_EQ(::symlink(::ptsname(pty_), path("/dev/tts/1").c_str()), 0);
        addDir("/tmp");
        endpoint_ = std::make_unique<Endpoint>(path(kEndpointPath));
        ASSERT_TRUE(endpoint_->ok());
    }
    void TearDown() override {
        SystemTest::TearDown();
        endpoint_.reset();
        if (pty_ >= 0) ::close(pty_);
    }
    void startChassis() { startDaemons(); }

    int pty_ = -1;
    std::unique_ptr<Endpoint> endpoint_;
};

TEST_F(LinecardSysTest, ReadSetAndCachedValueOfSlotThree) {
    startChassis();
    EXPECT_TRUE(waitForOutput(*lc_, "Setting IPC to 57600"));
    ASSERT_TRUE(endpoint_->waitForInventoryReads(8, kFirstPass)) << "inventory not read";

    auto n = askKnown("Attenuation", 3, 2);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "4.0");
    EXPECT_STREQ(n->attrLabel, "Attenuation");
    // The link was bound before the first request could need it.
    EXPECT_EQ(log().find("Failed to open socket"), std::string::npos);
    EXPECT_EQ(n->slot, 3);

    n = ask("Attenuation", 3, 2, " 2 modify 7.5");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "Successful");
    bool written = false;
    for (const Seen& w : endpoint_->seen())
        if (w.opcode == 44 && w.command == 1) {
            EXPECT_EQ(w.address, 0x33E0);
            EXPECT_EQ(w.payload, std::string("2 7.5", 6));
            written = true;
        }
    EXPECT_TRUE(written);

    n = ask("Attenuation", 3, 2, "");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "7.5");

    // The slot's area of the segment holds the cached text and its stamp.
    uint32_t stamp = 0;
    EXPECT_EQ(segmentText(3, kAttenuationValue, &stamp), "3.0 7.5");
    EXPECT_GT(stamp, 0u);

    EXPECT_STREQ(ask("NoSuchLabel", 3, 1, "")->value, "Not supported");
    EXPECT_STREQ(ask("Attenuation", 9, 1, "")->value, "Request slot 9 out of range");
}

TEST_F(LinecardSysTest, ExchangeMeetingARunningOneFailsAtOnce) {
    endpoint_->hold = true;  // every inventory read waits out its 0.5 s
    startChassis();
    ASSERT_TRUE(endpoint_->waitForInventoryReads(1, kFirstPass));
    bool busy = busyExchangeFailsAtOnce();
    EXPECT_TRUE(busy) << log();
}

}  // namespace

namespace {

size_t countOf(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

TEST_F(LinecardSysTest, BrokenQueueIsRetriedWithPausesNotSpunOn) {
    startChassis();
    int q = ::msgget(keyOf("/tmp/adc"), 0);
    ASSERT_GE(q, 0);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::msgctl(q, IPC_RMID, nullptr), 0);
    ASSERT_TRUE(waitUntil([&] { return countOf(log(), "ZVrecv:") >= 3; }));
    // Three failed receives lie at least two pauses apart.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(350));
    EXPECT_LT(countOf(log(), "ZVrecv:"), 20u);
    EXPECT_TRUE(running(*lc_));
}

}  // namespace

namespace {

// The module endpoint of boardsim, the simulated board, on Ondessa.
class LinecardBoardTest : public LinecardRoad<BoardTest> {
   protected:
    void SetUp() override {
        BoardTest::SetUp();
        addIpcKey(kSlotShmKey);
    }
};

TEST_F(LinecardBoardTest, ReadAndSettingThroughTheSimulatedModule) {
    startBoard("Ondessa");
    plug(3, "OA-EDFA20");
    setValue(3, 44, "3.0 4.0");
    startDaemons();
    EXPECT_TRUE(waitForOutput(*lc_, "Setting IPC to 57600"));

    auto n = askKnown("Attenuation", 3, 2);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "4.0");
    EXPECT_STREQ(ask("ModelName", 3, 1, "")->value, "OA-EDFA20");
    // The supervision's identity reads end with the software version. A
    // read that met the requests above on the link ("IPC busy") is made
    // again at the next pass, 10 s on.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Frame& f : frames(3))
                if (f.opcode == 3 && f.command == 0) return true;
            return false;
        },
        kFirstPass));

    clearFrames(3);
    n = ask("Attenuation", 3, 2, " 2 modify 7.5");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "Successful");
    std::vector<Frame> got = frames(3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, 0x33E0);
    EXPECT_EQ(got[0].opcode, 44);
    EXPECT_EQ(got[0].command, 1);
    EXPECT_EQ(got[0].payload, textBytes("2 7.5"));
    EXPECT_EQ(value(3, 44), "3.0 7.5");

    n = ask("Attenuation", 3, 2, "");
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->value, "7.5");
    uint32_t stamp = 0;
    EXPECT_EQ(segmentText(3, kAttenuationValue, &stamp), "3.0 7.5");
    EXPECT_GT(stamp, 0u);
}

TEST_F(LinecardBoardTest, ExchangeMeetingARunningOneFailsAtOnce) {
    startBoard("Ondessa");
    for (int slot : {1, 2}) {
        plug(slot, "OT-1310");
        fault(slot, "silent");  // each inventory read waits out its 0.5 s
    }
    plug(3, "OA-EDFA20");
    startDaemons();
    EXPECT_TRUE(busyExchangeFailsAtOnce()) << log();
}

}  // namespace
