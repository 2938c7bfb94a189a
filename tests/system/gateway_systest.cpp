// vorn_module on the simulated board: start-up, slot polling, the line-card
// daemon's reads answered from the module database, settings passed on to
// the modules, the bus-busy queue, pulled modules, refused and late answers,
// and the request's sequence and address in every answer.
#include <algorithm>
#include <string>

#include "gateway.h"
#include "modmsg/frame.h"

namespace systest {
namespace {

// Presence pin of slot 3 (slot index 2).
constexpr int kPresenceSlot3 = 0x1002;

class GatewaySystemTest : public GatewayTest {
   protected:
    // Name in the gateway's one-slot inventory ({flags, type, blank, name}).
    std::string inventoryName(int slot) {
        auto a = exchange(slot, 37, kMsgCmdGet);
        if (!a || a->command == kMsgCmdNak || a->payload.size() < 4) return "";
        return std::string(a->payload.begin() + 3,
                           std::find(a->payload.begin() + 3, a->payload.end(), uint8_t(0)));
    }
    uint16_t write(int slot, uint16_t opcode, const std::string& text) {
        auto a = exchange(slot, opcode, kMsgCmdSet, textBytes(text), 2000ms);
        return a ? a->command : 0;
    }
    static int count(const std::vector<Frame>& frames, uint16_t opcode, uint16_t command) {
        return int(std::count_if(frames.begin(), frames.end(), [&](const Frame& f) {
            return f.opcode == opcode && f.command == command;
        }));
    }
};

TEST_F(GatewaySystemTest, StartsPollsAndAnswersReadsFromItsDatabase) {
    startBoard("VORN");
    addFile("/var/run/zelv.pid", "100 server\n");
    plug(3, "VA-EDFA17");
    plug(7, "VR-PIN");
    Proc& gw = startGateway();

    EXPECT_EQ(readFile(path("/var/run/zelv.pid")),
              "100 server\n" + std::to_string(gw.pid) + " vorn_module\n");
    EXPECT_EQ(readFile(path("/tmp/_local_alm_bits")), "0");

    // The inventory learnt over the bus, then the values of the value list.
    EXPECT_TRUE(waitUntil([&] { return inventoryName(3) == "VA-EDFA17"; }, 15000ms));
    EXPECT_TRUE(waitUntil([&] { return read(3, 9) == "32.5"; }, 5000ms));
    EXPECT_TRUE(waitUntil([&] { return read(7, 9) == "32.5"; }, 5000ms));
    EXPECT_EQ(inventoryName(4), "Empty");
    // Served from the database: the module itself was never asked opcode 9.
    EXPECT_EQ(count(frames(3), 9, kMsgCmdGet), 0);
    EXPECT_GT(count(frames(3), 46, kMsgCmdGet), 0);

    // A changed value shows after the next poll of the slot.
    setValue(3, 9, "41.0");
    EXPECT_TRUE(waitUntil([&] { return read(3, 9) == "41.0"; }, 5000ms));

    // The whole-unit inventory: slot 0 is the unit itself.
    auto unit = exchangeRaw(commandFrame(0x00E2, 37, kMsgCmdGet, {}));
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->checksumOk);
    ASSERT_GT(unit->payload.size(), 9u);
    EXPECT_EQ(unit->payload[0], 11);
    EXPECT_EQ(std::string(unit->payload.begin() + 5, unit->payload.begin() + 9), "VORN");

    // Pulled: the presence pin reads absent and the module leaves the answers.
    pull(3);
    EXPECT_EQ(pin(kPresenceSlot3), 1);
    EXPECT_TRUE(waitUntil([&] { return inventoryName(3) == "Empty"; }, 5000ms));
    auto gone = exchange(3, 9, kMsgCmdGet);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->command, kMsgCmdNak);
    EXPECT_EQ(read(7, 9), "32.5");
}

TEST_F(GatewaySystemTest, SettingsReachTheModuleAndItsNakComesBack) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "counts the gateway's polls of a faulty module within 5 s, which the "
                        "sanitizer's slow-down does not leave";
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    plug(5, "VA-EDFA17");
    fault(5, "badsum");
    startGateway();
    ASSERT_TRUE(waitUntil([&] { return inventoryName(3) == "VA-EDFA17"; }, 15000ms));

    clearFrames(3);
    // A write that finds the bus held by the polling is answered NAK (and
    // sent later): asked again until it is taken at once.
    EXPECT_TRUE(waitUntil([&] { return write(3, 15, "15.5") == kMsgCmdAck; }));
    EXPECT_EQ(value(3, 15), "15.5");
    bool seen = false;
    for (const Frame& f : frames(3))
        if (f.opcode == 15 && f.command == kMsgCmdSet)
            seen = f.payload == std::vector<uint8_t>{1, 3, '1', '5', '.', '5', 0};
    EXPECT_TRUE(seen) << "the module received the setting as {1, slot, text}";

    fault(3, "nak");
    EXPECT_EQ(write(3, 15, "16.0"), kMsgCmdNak);
    EXPECT_EQ(value(3, 15), "15.5");

    // The module of slot 5 answers with bad checksums: its answers are
    // refused, so it stays unknown however often it is asked, and a write
    // to it is answered NAK.
    EXPECT_TRUE(waitUntil([&] { return count(frames(5), 37, kMsgCmdGet) >= 3; }, 15000ms));
    EXPECT_EQ(inventoryName(5), "Empty");
    EXPECT_EQ(write(5, 15, "12.0"), kMsgCmdNak);
}

TEST_F(GatewaySystemTest, WriteThatFindsTheBusBusyIsNakedAndSentAfterTheNextExchange) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    plug(4, "VA-EDFA17");
    startGateway();
    ASSERT_TRUE(waitUntil([&] { return inventoryName(3) == "VA-EDFA17"; }, 15000ms));
    ASSERT_TRUE(waitUntil([&] { return inventoryName(4) == "VA-EDFA17"; }, 15000ms));
    // Slot 3 answers slowly: the polling thread holds the bus for a while on
    // each of its turns.
    delay(3, 150);

    std::string deferred;
    int n = 0;
    waitUntil(
        [&] {
            const std::string text = std::to_string(10 + n++) + ".5";
            const uint16_t answer = write(4, 15, text);
            if (answer == kMsgCmdNak) deferred = text;
            return answer != kMsgCmdAck;
        },
        10000ms);
    ASSERT_FALSE(deferred.empty()) << "no write found the bus busy\n" << log();
    EXPECT_TRUE(waitForLog("msg_PushSendQueue: opcode 15, slot 4"));
    EXPECT_TRUE(waitUntil([&] { return value(4, 15) == deferred; }, 3000ms))
        << "the queued write " << deferred << " did not reach the module";
    EXPECT_TRUE(waitForLog("msg_PopSendQueue: write opcode 15, slot 4"));
}

// Every answer of slot 3 comes after the gateway's wait, and its module
// answers in order, so an exchange with the slot finds an earlier command's
// answer waiting first, which is dropped. A setting the module refuses is
// never confirmed by such a stale answer, and the reads of both slots keep
// their own values.
TEST_F(GatewaySystemTest, LateAnswerIsNotTakenForTheNextCommandOfTheSlot) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    plug(5, "VR-PIN");
    setValue(3, 9, "33.3");
    setValue(5, 9, "55.5");
    startGateway();
    ASSERT_TRUE(waitUntil([&] { return read(3, 9) == "33.3" && read(5, 9) == "55.5"; }, 15000ms));
    delay(3, 300);
    // An amplifier carries no opcode 16: its module NAKs the setting.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("write " + std::to_string(i));
        EXPECT_EQ(write(3, 16, "1"), kMsgCmdNak);
        EXPECT_EQ(read(3, 9), "33.3");
        EXPECT_EQ(read(5, 9), "55.5");
    }
    EXPECT_TRUE(waitForLog("dropped another opcode")) << log();
}

// Every answer at the endpoint carries the request's sequence and address
// word; only the kind field says the gateway made it (kind 2), except the
// identity window's reply, which keeps the request's kind.
TEST_F(GatewaySystemTest, EndpointAnswersCarryTheRequestsSequenceAndAddress) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    startGateway();
    ASSERT_TRUE(waitUntil([&] { return read(3, 9) == "32.5"; }, 15000ms));
    struct Case {
        const char* what;
        uint16_t address, opcode, command;
        std::vector<uint8_t> payload;
        uint16_t answer;  // command word of the answer
        bool keepsKind;
    };
    const Case cases[] = {
        {"value read", 0x33E0, 9, kMsgCmdGet, {}, kMsgCmdGet, false},
        {"value read, bit 0 set", 0x33E1, 9, kMsgCmdGet, {}, kMsgCmdGet, false},
        {"one-slot inventory", 0x44E0, 37, kMsgCmdGet, {}, kMsgCmdGet, false},
        {"unit inventory", 0x00E2, 37, kMsgCmdGet, {}, kMsgCmdGet, false},
        {"read of an empty slot", 0x44E0, 9, kMsgCmdGet, {}, kMsgCmdNak, false},
        {"opcode above the table", 0x33E0, 76, kMsgCmdGet, {}, kMsgCmdNak, false},
        {"write to the unit", 0x00E0, 50, kMsgCmdSet, textBytes("1"), kMsgCmdAck, false},
        {"write refused by the module", 0x33E0, 16, kMsgCmdSet, textBytes("1"), kMsgCmdNak, false},
        {"identity window read", 0x00E0, 7, kMsgCmdGet, textBytes("00000004"), kMsgCmdGet, true},
    };
    uint16_t sequence = 0x7100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++sequence;
        auto a = exchangeRaw(commandFrame(c.address, c.opcode, c.command, c.payload, sequence));
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->checksumOk);
        EXPECT_EQ(a->type, kMsgTypeResponse);
        EXPECT_EQ(a->opcode, c.opcode);
        EXPECT_EQ(a->command, c.answer);
        EXPECT_EQ(a->sequence, sequence);
        const uint16_t kind = c.keepsKind ? (c.address & 0x1E) : kMsgKindGateway << 1;
        EXPECT_EQ(a->address, uint16_t((c.address & ~0x1E) | kind));
    }
    // A request with a bad checksum is answered NAK, with its own words too.
    std::vector<uint8_t> bad = commandFrame(0x33E0, 9, kMsgCmdGet, {}, 0x7201);
    bad[5] ^= 1;
    auto a = exchangeRaw(bad);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->command, kMsgCmdNak);
    EXPECT_EQ(a->sequence, 0x7201);
    EXPECT_EQ(a->address, 0x33E4);
}

// Without the simulated board's module bus, start-up stops at the failed
// step: the process keeps running, binds no endpoint and leaves the bus
// alone.
TEST_F(GatewaySystemTest, FailedStartUpStepLeavesTheProcessRunningButNotReady) {
    Proc& board = startBoard("VORN");
    ASSERT_EQ(stop(board), 0);
    Proc& gw = start(program("board/p1010/board/vorn_module"));
    EXPECT_TRUE(waitForLog("unable to init")) << log();
    EXPECT_TRUE(waitForLog("loop started"));
    EXPECT_TRUE(running(gw));
    EXPECT_NE(::access(path("/tmp/ZelvSrvr").c_str(), F_OK), 0);
    EXPECT_EQ(log().find("IPC_AliveThread started"), std::string::npos);
    EXPECT_NE(log().find("unable to init I2C!!"), std::string::npos) << log();
}

// With the module bus unreachable start-up stops at that step, and the loop
// still runs its steps on what was initialised: the board's display is
// found, powered, set up and shows the panel's text for a unit without
// menus (the submodule's start-up was skipped).
TEST_F(GatewaySystemTest, LoopRunsOnWhatWasInitialisedAfterAFailedStep) {
    startBoard("VORN");
    ASSERT_EQ(::unlink(path("/sim/i2c1.sock").c_str()), 0);
    Proc& gw = start(program("board/p1010/board/vorn_module"));
    ASSERT_TRUE(waitForLog("unable to init I2C!!")) << log();
    EXPECT_TRUE(
        waitUntil([&] { return row(0) == "Display Menu" && row(1) == "Unavailable"; }, 10000ms))
        << ctl("panel");
    EXPECT_TRUE(running(gw));
    EXPECT_NE(::access(path("/tmp/ZelvSrvr").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace systest
