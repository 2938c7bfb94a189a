// The unit's identity answers: its texts, the kind-1 lists with the
// modules' texts, the datagram reads of one slot, and a blank EEPROM.
#include "IO_module/identity.h"

#include <cstring>
#include <string>

#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/value_ops.h"
#include "gateway_fixture.h"
#include "pinctl/pinctl.h"

using namespace gwtest;

namespace {

class Identity : public GatewayTest {
   protected:
    void SetUp() override {
        GatewayTest::SetUp();
        uint8_t* e = get_shm_eepromp();
        std::memset(e, 0, kIdentityWindow);
        put(kIdentityModelName, "ABC:XYZ");
        put(kIdentitySerial, "SN1234:");
        e[kIdentitySystemType] = 16;
        globalvarInit();
    }
    static void put(uint32_t at, const std::string& s) {
        std::memcpy(get_shm_eepromp() + at, s.data(), s.size());
    }
    // A module of known type in a slot with its stored texts.
    static void module(int slot, const char* serial, const char* sw) {
        std::lock_guard<std::mutex> lock(moduleLock);
        ModuleSlotRecord& r = ::module[slot - 1];
        r.present = 1;
        r.type = 12;
        std::snprintf(r.serial, sizeof r.serial, "%s", serial);
        std::snprintf(r.swVersion, sizeof r.swVersion, "%s", sw);
    }
    // The answer text of a read of one slot's text.
    std::string slotRead(uint16_t opcode, int slot, int channel = kMsgChanEndpoint) {
        _MsgBuf f = frame(opcode, kMsgCmdGet, MsgAddress::make(1, slot, channel, 0));
        const size_t n = getFactoryInfo(&f);
        if (n == 0) return "<none>";
        EXPECT_EQ(f.payload[n - 1], 0);
        return std::string(reinterpret_cast<char*>(f.payload), n - 1);
    }
};

TEST_F(Identity, UnitTextsCutAtTheColon) {
    char t[kValueTextRoom];
    getModelName(t);
    EXPECT_STREQ(t, "ABC");
    getSerialNumber(t);
    EXPECT_STREQ(t, "SN1234");
    getSwVersion(t);
    EXPECT_STREQ(t, "1.3");
    getHubId(t);
    EXPECT_STREQ(t, "1");
    getHwVersion(t);
    EXPECT_EQ(std::strlen(t), 1u);
    // A 16-character field without a colon is read whole.
    put(kIdentitySerial, "0123456789ABCDEF");
    globalvarInit();
    getSerialNumber(t);
    EXPECT_STREQ(t, "0123456789ABCDEF");
}

TEST_F(Identity, OneSlotOnTheEndpointWithTheUnitsVersions) {
    module(3, "M3SER", "2.1");
    module(4, "", "");
    EXPECT_EQ(slotRead(3, 3), "2.1-1.3");
    EXPECT_EQ(slotRead(3, 4), "NA-1.3");
    EXPECT_EQ(slotRead(1, 3), "M3SER");
    EXPECT_EQ(slotRead(1, 4), "NA");
    EXPECT_EQ(slotRead(5, 0), "ABC");
    EXPECT_EQ(slotRead(3, 0), "1.3");
    EXPECT_EQ(slotRead(1, 5), "<none>");                  // no module
    EXPECT_EQ(slotRead(1, 11), "<none>");                 // no such slot
    EXPECT_EQ(slotRead(1, 3, kMsgChanSerial), "<none>");  // only on the endpoint
    EXPECT_EQ(slotRead(2, 0), "<none>");                  // not an identity opcode
}

TEST_F(Identity, UnitListHasSlotZeroAndTheModulesThatReported) {
    module(2, "", "");
    module(5, "S5", "");
    _MsgBuf f = request(1, kMsgCmdGet, 0, kMsgKindUnitList, {1, 0});
    const size_t n = getFactoryInfo(&f);
    std::vector<uint8_t> expect = {2, 0, 'S', 'N', '1', '2', '3', '4', 0, 5, 'S', '5', 0};
    ASSERT_EQ(n, expect.size());
    EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + n), expect);
}

TEST_F(Identity, BlankEepromGivesType255AndTwoWayMode) {
    std::memset(get_shm_eepromp(), 0xFF, kIdentityWindow);
    globalvarInit();
    EXPECT_EQ(getSystemType(), 255);
    char t[kValueTextRoom];
    getModelName(t);
    EXPECT_EQ(std::strlen(t), 16u);  // sixteen 0xFF bytes, no colon
    // A forwarded write on a unit of another system type is acknowledged and
    // goes nowhere.
    system_type = uint16_t(getSystemType());
    dispatch(request(15, kMsgCmdSet, 3, kMsgKindSingle, text("1.0")));
    EXPECT_EQ(reply().command(), kMsgCmdAck);
    EXPECT_TRUE(sentOn(kMsgChanBus).empty());
    system_type = kSystemTypeHub;
}

}  // namespace
