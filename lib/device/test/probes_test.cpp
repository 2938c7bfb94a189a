// Hardware probes: levels from the input shadows, the alarm bits file and
// the reset pulse on the expander.
#include "device/probes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "eeprom_env.h"
#include "pinctl/pinctl.h"
#include "platform/i2c_expander_model.h"

namespace {

namespace em = plat::expander_model;
namespace pin = pinctl::pin;

// The EEPROM image lies inside the shared segment, so stepping back by its offset gives the
// segment's start and access to the pin shadows.
pinctl::ShmSegment* seg() {
    return reinterpret_cast<pinctl::ShmSegment*>(get_shm_eepromp() - pinctl::kEepromImageOffset);
}

// Input shadow byte of a pin code and its bit.
void setLevel(int code, bool level) {
    // Each chip has two port bytes, so chip 1, port 1 is byte 3. Only the masked bit changes,
    // because the other lines in the byte belong to other signals.
    const pinctl::ExpanderLine l = pinctl::expanderLine(code);
    uint8_t& b = seg()->pins.in[2 * l.chip + l.port];
    const uint8_t mask = pinctl::expanderMask(code);
    b = level ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

UserInfo channel(int ch, uint32_t compat = 8) {
    UserInfo u{};
    u.SystemCompat = compat;
    u.channel = uint8_t(ch);
    u.slotCount = 8;
    return u;
}

// Counts matching lines, not matches, and gives 0 if the log does not exist. The log keeps
// growing, so compare counts taken before and after.
int logCount(const std::string& text) {
    std::ifstream in(devtest::root() + "/var/log/zelv.log");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

class Probes : public ::testing::Test {
   protected:
    // Starts each test with all inputs high, whatever lines the previous one pulled low.
    void SetUp() override { std::memset(seg()->pins.in, 0xFF, sizeof seg()->pins.in); }
};

TEST_F(Probes, PresenceFollowsThePinOfEachChannel) {
    // Channels 6 and 7 read 0x1011 and 0x1010: the order of the slots, not of the pins.
    const int pins[10] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                          0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
    for (int ch = 0; ch < 10; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(RdUcPresenceByCh(-1, channel(ch)), 1);
        setLevel(pins[ch], false);
        EXPECT_EQ(RdUcPresenceByCh(-1, channel(ch)), 0);
        // With one line low, the other nine channels must still read 1, which shows that no two
        // share a pin.
        for (int other = 0; other < 10; ++other) {
            if (other == ch) continue;
            EXPECT_EQ(RdUcPresenceByCh(-1, channel(other)), 1) << other;
        }
        setLevel(pins[ch], true);
    }
    EXPECT_EQ(RdUcPresenceByCh(-1, channel(10)), -1);
    EXPECT_EQ(RdUcPresenceByCh(-1, channel(255)), -1);
}

TEST_F(Probes, SupplyAlarmNeedsPresentAndGood) {
    struct Case {
        int ch;
        bool present, good;
        int want;
    } cases[] = {
        {0, true, true, 0}, {0, true, false, 1}, {0, false, true, 1}, {0, false, false, 1},
        {1, true, true, 0}, {1, true, false, 1}, {1, false, true, 1}, {2, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ch << " " << c.present << " " << c.good);
        // Both supplies get the same levels, so a row does not depend on which one the channel
        // uses. The present line is active low, hence the negation; the good line is active high.
        // Channel 2 alarms even with both supplies fine.
        for (int s = 0; s < 2; ++s) {
            setLevel(pin::kSupplyPresent[s], !c.present);
            setLevel(pin::kSupplyGood[s], c.good);
        }
        EXPECT_EQ(isNeg48Alm(-1, channel(c.ch)), c.want);
    }
    // Only the channel's own supply counts.
    setLevel(pin::kSupplyGood[0], true);
    // Supply 1 is still marked present from the last row, so its good line alone raises the alarm
    // for channel 1.
    setLevel(pin::kSupplyPresent[0], false);
    setLevel(pin::kSupplyGood[1], false);
    EXPECT_EQ(isNeg48Alm(-1, channel(0)), 0);
    EXPECT_EQ(isNeg48Alm(-1, channel(1)), 1);
}

TEST_F(Probes, AlarmLineIsInvertedOnVornOnly) {
    for (uint32_t compat : {2u, 4u, 8u})
        for (bool level : {false, true}) {
            // A high line reads 1 for compat 2 and 8 but 0 for compat 4.
            setLevel(pin::kChassisAlarm, level);
            EXPECT_EQ(RdAttnByCh(-1, channel(2, compat)), compat == 4 ? !level : level)
                << compat << " " << level;
        }
}

TEST_F(Probes, LocalAlarmBitsFile) {
    std::filesystem::create_directories(devtest::root() + "/tmp");
    const std::string path = devtest::root() + kLocalAlarmBitsPath;
    // The text is hexadecimal without a prefix and is read up to the first character that does not
    // fit: "20 junk" gives 0x20, "zz" gives 0.
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"220", 0x220}, {"0", 0}, {"ffff", 0xffff}, {"20 junk", 0x20}, {"", 0}, {"zz", 0}};
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the probe reads it.
        std::ofstream(path) << c.text;
        EXPECT_EQ(RdAttnOnBd(-1, 0), c.want) << c.text;
    }
    std::remove(path.c_str());
    const std::string line = std::string("Failed to open ") + kLocalAlarmBitsPath;
    const int before = logCount(line);
    EXPECT_EQ(RdAttnOnBd(-1, 0), 0);
    EXPECT_EQ(RdAttnOnBd(-1, 0), 0);
    EXPECT_EQ(logCount(line), before + 2);  // one line per call
}

TEST_F(Probes, ResetPulsesTheResetLineAndLeavesItsShadowLow) {
    ASSERT_TRUE(em::create());
    // As after the board's pin set-up: 0x1117 an output driven low.
    seg()->pins.out[3] = 0x77;
    seg()->pins.in[3] = 0x77;
    ASSERT_TRUE(em::clearExchanges());
    EXPECT_EQ(dsDoResetUc(-1), 0);
    // Collects, in order, the port 1 byte of each matching write to address 0x21. The size check
    // guards the third byte, which a shorter write lacks.
    std::vector<uint8_t> port1;
    for (const em::Exchange& e : em::exchanges())
        if (e.addr == 0x21 && !e.read && e.bytes.size() >= 3 && e.bytes[0] == 2)
            port1.push_back(e.bytes[2]);
    // The input shadow read 0: driven high, then low again.
    ASSERT_GE(port1.size(), 2u);
    // Only the last two writes are judged, so earlier ones are allowed. The line must go high and
    // then low, and the output shadow must end low as well.
    EXPECT_EQ(port1[port1.size() - 2] & 0x80, 0x80);
    EXPECT_EQ(port1.back() & 0x80, 0);
    EXPECT_EQ(seg()->pins.out[3] & 0x80, 0);
    EXPECT_TRUE(em::remove());
}

TEST_F(Probes, StubsReportNothing) {
    uint8_t version = 7;
    EXPECT_EQ(RdHwVer(-1, &version), 0);
    EXPECT_EQ(version, 7);  // left as it was
    // This level makes isNeg48Alm report an alarm for channel 0, while RdNeg48Alm must still
    // return 0.
    setLevel(pin::kSupplyGood[0], false);
    EXPECT_EQ(isFanAlm(-1, channel(0)), 0);
    EXPECT_EQ(RdNeg48Alm(-1, channel(0)), 0);
}

}  // namespace
