// The line-card daemon's probes on the chassis without a gateway: boardsim
// keeps libpinctl's input shadows there, so presence, supplies and the
// alarm line read what the board drives, after every change.
#include <gtest/gtest.h>

#include "board.h"
#include "device/probes.h"
#include "harness.h"
#include "pinctl/pinctl.h"

namespace {

using systest::waitUntil;

class ProbesTest : public systest::BoardTest {
   protected:
    UserInfo info(int channel) {
        UserInfo u{};
        u.SystemCompat = 8;
        u.channel = uint8_t(channel);
        u.slotCount = 8;
        return u;
    }
    int presence(int slot) {
        systest::InRoot in(root());
        return RdUcPresenceByCh(1536, info(slot - 1));
    }
    int supplyAlarm(int supply) {
        systest::InRoot in(root());
        return isNeg48Alm(1536, info(supply));
    }
    int alarmLine() {
        systest::InRoot in(root());
        return RdAttnByCh(1536, info(2));
    }
};

TEST_F(ProbesTest, OndessaShadowsFollowTheBoard) {
    startBoard("Ondessa");
    // Applied pin table: nothing plugged, both supplies good, line idle.
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(presence(slot), 1) << slot;
    EXPECT_EQ(supplyAlarm(0), 0);
    EXPECT_EQ(supplyAlarm(1), 0);
    EXPECT_EQ(alarmLine(), 0);

    plug(3, "OA-EDFA20");
    EXPECT_TRUE(waitUntil([&] { return presence(3) == 0; }));
    EXPECT_EQ(presence(2), 1);
    ctlOk("psu 2 alarm");
    EXPECT_TRUE(waitUntil([&] { return supplyAlarm(1) == 1; }));
    EXPECT_EQ(supplyAlarm(0), 0);
    ctlOk("alarm 3 0100");
    EXPECT_TRUE(waitUntil([&] { return alarmLine() == 1; }));

    ctlOk("psu 2 ok");
    pull(3);
    EXPECT_TRUE(waitUntil([&] { return presence(3) == 1 && supplyAlarm(1) == 0; }));
}

}  // namespace
