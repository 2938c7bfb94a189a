// The attribute table against a scripted module endpoint: reads, writes,
// the "Modify" and "EEprom" forms, value lists and the answer texts; the
// value cache's freshness and its copy in the shared segment.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <mutex>

#include "msg/shmslot.h"
#include "peer.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "testsupport/ipc_cleanup.h"

namespace {

using namespace lctest;

ReqStruct request(const char* label, int slot, const char* value, int index = 1, int system = 8) {
    ReqStruct r{};
    r.id = 42;
    std::snprintf(r.src, sizeof r.src, "http");
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
    std::snprintf(r.value, sizeof r.value, "%s", value);
    r.index = index;
    r.slot = slot;
    r.system = system;
    return r;
}

std::string ask(const char* label, int slot, const char* value = "", int index = 1,
                int system = 8) {
    ReqStruct r = request(label, slot, value, index, system);
    lcDispatch(&r);
    EXPECT_EQ(r.id, 42);
    EXPECT_EQ(r.slot, slot);
    return r.value;
}

// A module in slot 3 of an Ondessa chassis: reads answer from a table of
// values, writes are acknowledged. The table is complete before the peer's
// thread starts (members are made in order) and changes under its mutex.
class HandlerTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setUpChassis(8, 2, 8);
        plugCard(3, 6);
        hw_version = 0;  // the supervision tests set theirs
    }
    void setValue(uint16_t opcode, const std::string& v) {
        std::lock_guard<std::mutex> l(m);
        values[opcode] = v;
    }
    void dropValue(uint16_t opcode) {
        std::lock_guard<std::mutex> l(m);
        values.erase(opcode);
    }
    std::mutex m;
    std::map<uint16_t, std::string> values{{5, "OA-EDFA20"},       {1, "SN0042"},
                                           {2, "25.1 26.2"},       {44, "3.0 4.0"},
                                           {6, "1550.12 1551.72"}, {7, std::string("\x01\xab", 2)}};
    std::atomic<bool> refuseWrites{false};
    std::atomic<bool> refuseValues{false};  // NAK writes as values refused
    ScriptedPeer peer{[this](const Seen& s) -> std::optional<std::vector<uint8_t>> {
        if (s.command == kMsgCmdSet && refuseValues)
            return answerFrame(s, kMsgCmdNak, std::string(1, char(kMsgNakRefused)));
        if (s.command == kMsgCmdSet) return refuseWrites ? nak(s) : ack(s);
        std::lock_guard<std::mutex> l(m);
        auto v = values.find(s.opcode);
        return v == values.end() ? nak(s) : dataReply(s, v->second);
    }};
};

TEST_F(HandlerTest, TableAnswersForLabelsSlotsAndHubRequests) {
    EXPECT_EQ(ask("modelname", 3), "OA-EDFA20");  // any case reaches the row
    EXPECT_EQ(ask("NoSuchThing", 3), "Not supported");
    EXPECT_EQ(ask("LaserTemp", 9), "Request slot 9 out of range");
    EXPECT_EQ(ask("LaserTemp", -1), "Request slot -1 out of range");
    // Hub-unit requests (low bits 4) go to the hub support, slot checked first.
    EXPECT_EQ(ask("LaserTemp", 12, "", 1, 0x114), "Request slot 12 out of range");
    EXPECT_EQ(ask("LaserTemp", 3, "", 1, 0x114), "NA");
    // A slot without a card answers "NA" without an exchange.
    size_t before = peer.count();
    EXPECT_EQ(ask("LaserTemp", 4), "NA");
    EXPECT_EQ(ask("SerialNum", 4), "NA");
    EXPECT_EQ(peer.count(), before);
    EXPECT_EQ(ask("SerialNum", 3), "SN0042");
    EXPECT_EQ(ask("Wavelength", 3, "", 2), "1551.72");
}

TEST_F(HandlerTest, ValueListTokensAndCacheWithinTenSeconds) {
    EXPECT_EQ(ask("LaserTemp", 3, "", 2), "26.2");
    size_t after = peer.count();
    EXPECT_EQ(ask("LaserTemp", 3, "", 1), "25.1");
    EXPECT_EQ(ask("LaserTemp", 3, "", 3), "NA");
    EXPECT_EQ(ask("LaserTemp", 3, "", 0), "NA");
    EXPECT_EQ(ask("LaserTemp", 3, "", 5), "NA");
    EXPECT_EQ(peer.count(), after);
    // " set " on a cached attribute is answered like a read.
    EXPECT_EQ(ask("LaserTemp", 3, " set 4", 1), "25.1");
    EXPECT_EQ(peer.count(), after);
}

// Commands read one after the other within the cache time each answer
// their own value, in either order.
TEST_F(HandlerTest, EachCommandIsCachedUnderItsOwnOpcode) {
    const struct {
        const char* first;
        uint16_t firstOp;
        const char* second;
        uint16_t secondOp;
    } cases[] = {
        {"ThresholddBm", 49, "ThresholddBmV", 52},
        {"Mode", 50, "GainControl", 16},
        {"LaserRf", 12, "RFPower", 34},
        {"LaserPowerAlarm", 21, "OpticalPowerAlarm", 42},
        {"LaserRfAlarm", 22, "RFPowerAlarm", 51},
        {"Gain", 15, "GainSet", 56},
    };
    for (bool reversed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            setValue(c.firstOp, "-10.0");
            setValue(c.secondOp, "15.0");
            if (!reversed) {
                EXPECT_EQ(ask(c.first, 3), "-10.0");
                EXPECT_EQ(ask(c.second, 3), "15.0");
            } else {
                EXPECT_EQ(ask(c.second, 3), "15.0");
                EXPECT_EQ(ask(c.first, 3), "-10.0");
            }
            resetAll(3);  // the next round reads the module again
            plugCard(3, 6);
        }
    }
}

TEST_F(HandlerTest, DirectWriteAndModifyForm) {
    // TestPoint has no cache entry: " set " writes the whole value.
    EXPECT_EQ(ask("TestPoint", 3, " set 4"), "Succcessful");
    Seen w = peer.seen().back();
    EXPECT_EQ(w.opcode, 57);
    EXPECT_EQ(w.command, kMsgCmdSet);
    EXPECT_EQ(w.payload, std::string(" set 4", 7));

    ASSERT_EQ(ask("Attenuation", 3, "", 2), "4.0");
    EXPECT_EQ(ask("Attenuation", 3, " 2 modify 7.5\n", 2), "Successful");
    w = peer.seen().back();
    EXPECT_EQ(w.opcode, 44);
    EXPECT_EQ(w.command, kMsgCmdSet);
    EXPECT_EQ(w.payload, std::string("2 7.5", 6));
    // The cached text is dropped, so the next read asks the module.
    size_t n = peer.count();
    setValue(44, "3.0 7.5");
    EXPECT_EQ(ask("Attenuation", 3, "", 2), "7.5");
    EXPECT_EQ(peer.count(), n + 1);

    // An opcode outside the write list is read, not modified.
    EXPECT_EQ(ask("LaserTemp", 3, " 2 modify 7.5", 2), "26.2");
    // A value that would not fit the payload is refused before any exchange.
    n = peer.count();
    std::string huge = " 1 Modify " + std::string(300, '9');
    EXPECT_EQ(ask("Attenuation", 3, huge.c_str()), "Invalid Input");
    EXPECT_EQ(peer.count(), n);
}

TEST_F(HandlerTest, ModifyUnansweredIsRequestSent) {
    refuseWrites = true;
    EXPECT_EQ(ask("Gain", 3, " 1 Modify 2.5"), "Request sent");
    int size = 0;
    EXPECT_STREQ(getLaserInfoValueAlarm(15, &size, &bdInfo[3]), "NA");
    EXPECT_EQ(size, 40);
}

// A module that refuses the value says so: the answer is "Invalid Input",
// and the next read still goes to the module.
TEST_F(HandlerTest, ModifyOfARefusedValueIsInvalidInput) {
    refuseValues = true;
    EXPECT_EQ(ask("Gain", 3, " 1 Modify abc"), "Invalid Input");
    EXPECT_EQ(ask("Attenuation", 3, " 2 modify 7", 2), "Invalid Input");
    int size = 0;
    EXPECT_STREQ(getLaserInfoValueAlarm(15, &size, &bdInfo[3]), "NA");
    refuseValues = false;
    EXPECT_EQ(ask("Attenuation", 3, " 2 modify 3.0", 2), "Successful");
}

TEST_F(HandlerTest, EepromWindowForms) {
    EXPECT_EQ(ask("EEprom", 3, " get 10 16"), "01 ab ");
    Seen g = peer.seen().back();
    EXPECT_EQ(g.opcode, 7);
    EXPECT_EQ(g.command, kMsgCmdGet);
    EXPECT_EQ(g.payload, std::string("000a0010") + std::string(16, '\0'));

    EXPECT_EQ(ask("EEprom", 3, " set 10 4 ABCD\n"), "Successful");
    EXPECT_EQ(peer.seen().back().payload, "000a0004ABCD");
    // Data located by its words, whatever the blanks; missing data is empty.
    EXPECT_EQ(ask("EEprom", 3, "set  10   6   AB"), "Successful");
    EXPECT_EQ(peer.seen().back().payload, std::string("000a0006AB\0\0\0\0", 14));
    EXPECT_EQ(ask("EEprom", 3, " set 10 2"), "Successful");
    EXPECT_EQ(peer.seen().back().payload, std::string("000a0002\0\0", 10));

    size_t n = peer.count();
    struct Case {
        const char* value;
        const char* want;
    } refused[] = {
        {" get 10 85", "Invalid Input"},   {" get 10", "Invalid Input"},
        {" get 65536 4", "Invalid Input"}, {" set -1 4 AB", "Invalid Input"},
        {" get ten 4", "Invalid Input"},   {" dump 1 2", "Invalid input"},
        {"", "Missing argument"},          {"   \n", "Missing argument"},
    };
    for (const Case& c : refused) EXPECT_EQ(ask("EEprom", 3, c.value), c.want) << c.value;
    EXPECT_EQ(peer.count(), n);
    EXPECT_EQ(ask("EEprom", 3, " get 65535 0"), "01 ab ");  // the highest offset passes
}

TEST_F(HandlerTest, SuppliesFanAndVersions) {
    plat::copyText(power[1].alarm.text, sizeof power[1].alarm.text, "Major");
    EXPECT_EQ(ask("PowerAlarm", 0, "", 2), "Major");
    EXPECT_EQ(ask("PowerAlarm", 0, "", 1), "Normal");
    EXPECT_EQ(ask("PowerAlarm", 0, "", 3), "Normal");  // no supply 3: supply 1
    EXPECT_EQ(ask("PowerAlarm", 0, "", -1), "Normal");
    EXPECT_EQ(ask("FanAlarm", 0), "Normal");
    // The module has no readable version: the controller's own is named.
    EXPECT_EQ(ask("SwVer", 3), "NA-1.2");
    EXPECT_EQ(ask("HwVer", 3), "NA-0");
    setValue(3, "V2.1-B3");
    EXPECT_EQ(ask("SwVer", 3), "V2.1-B3");
}

TEST(HandlerVorn, PresenceOfAHubUnitKeepsItsValue) {
    setUpChassis(10, 2, 4);
    plugCard(2, 16);
    EXPECT_EQ(ask("CardPresence", 2, "as sent", 1, 0x124), "as sent");
}

TEST(CacheMap, EntriesOfTheirOwnAndGainByCardType) {
    setUpChassis(8, 1, 8);
    BoardInfo& b = bdInfo[1];
    EXPECT_EQ(lcCacheEntry(11, &b), &b.pair[2].value);
    EXPECT_NE(lcCacheEntry(12, &b), lcCacheEntry(34, &b));
    EXPECT_EQ(lcCacheEntry(21, &b), &b.pair[1].alarm);
    EXPECT_EQ(lcCacheEntry(42, &b), &b.pair[2].alarm);
    setBe32(b.CardType, 22);
    EXPECT_EQ(lcCacheEntry(15, &b), &b.pair[9].value);
    setBe32(b.CardType, 3);
    EXPECT_EQ(lcCacheEntry(15, &b), &b.pair[14].value);
    for (uint32_t none : {1u, 3u, 7u, 28u, 30u, 48u, 57u, 60u})
        EXPECT_EQ(lcCacheEntry(none, &b), nullptr) << none;
    char dest[40];
    getRespParseAllIndex(dest, sizeof dest, 57, &b);
    EXPECT_STREQ(dest, "NA NA NA NA");
}

// Freshness on a fake clock; the segment in an IPC namespace of its own.
class CacheTest : public HandlerTest {
   protected:
    void SetUp() override {
        if (!ipc.ok()) GTEST_SKIP() << "no IPC namespace";
        HandlerTest::SetUp();
        int err = 0;
        lc_shm = shm_server_init(9 * sizeof(BoardInfo), &err);
        ASSERT_NE(lc_shm, nullptr) << err;
        plat::FakeClock::install();
    }
    void TearDown() override {
        plat::FakeClock::uninstall();
        if (lc_shm) ::shmdt(lc_shm);
        lc_shm = nullptr;
        int id = ::shmget(kSlotShmKey, 0, 0);
        if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
    }
    const BoardInfo& shm(int slot) { return static_cast<const BoardInfo*>(lc_shm)[slot]; }
    // Left after the tear-down: the later tests use the program's queue.
    testsupport::PrivateIpc ipc;
};

TEST_F(CacheTest, ReadAgainAfterTenSecondsServedForSixHundredThenNA) {
    EXPECT_EQ(ask("LaserTemp", 3, "", 2), "26.2");
    uint32_t stored = plat::uptime();
    EXPECT_STREQ(shm(3).pair[0].value.text, "25.1 26.2");
    EXPECT_EQ(be32(shm(3).pair[0].value.stamp), stored);

    size_t n = peer.count();
    plat::FakeClock::advanceMs(10000);
    EXPECT_EQ(ask("LaserTemp", 3, "", 2), "26.2");
    EXPECT_EQ(peer.count(), n);
    plat::FakeClock::advanceMs(1000);
    setValue(2, "30.0 31.0");
    EXPECT_EQ(ask("LaserTemp", 3, "", 2), "31.0");
    EXPECT_EQ(peer.count(), n + 1);
    stored = plat::uptime();
    EXPECT_STREQ(shm(3).pair[0].value.text, "30.0 31.0");
    EXPECT_EQ(be32(shm(3).pair[0].value.stamp), stored);

    dropValue(2);  // the module stops answering
    plat::FakeClock::advanceMs(300000);
    EXPECT_EQ(ask("LaserTemp", 3, "", 1), "30.0");
    plat::FakeClock::advanceMs(301000);
    EXPECT_EQ(ask("LaserTemp", 3, "", 1), "NA");
}

TEST_F(CacheTest, WavelengthFieldIsCopiedToTheSegment) {
    EXPECT_EQ(ask("Wavelength", 3, "", 1), "1550.12");
    EXPECT_STREQ(shm(3).Wavelength, "1550.12 1551.72");
    EXPECT_EQ(shm(2).Wavelength[0], '\0');
}

}  // namespace
