// The front panel mirrors a module that never answers its display request,
// or only acknowledges it: the gateway does not hold the module bus and its
// loop for it, nor asks again on every pass; the mirror ends with the
// chooser saying the display is unavailable, the keys move the menu within a
// second, and the line-card daemon's reads of another slot are answered with
// values fresh from its module.
#include <algorithm>
#include <chrono>
#include <string>

#include "gateway.h"
#include "modmsg/frame.h"

namespace systest {
namespace {

class MirrorSystemTest : public GatewayTest {
   protected:
    // Clicks a key and returns how long until the rows showed r0 and r1
    // (from the click on), or a value above the deadline when they did not.
    Ms keyMoves(char key, const std::string& r0, const std::string& r1, Ms deadline) {
        const auto start = std::chrono::steady_clock::now();
        ctlOk("key " + std::string(1, key));
        waitUntil([&] { return row(0) == r0 && row(1) == r1; }, deadline);
        return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    }

    // The mirror of slot 3, whose module has the fault for its display
    // requests only.
    void unansweredDisplayLeavesKeysAndOtherSlotsWorking(const std::string& fault);
};

void MirrorSystemTest::unansweredDisplayLeavesKeysAndOtherSlotsWorking(const std::string& fault) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    plug(5, "VR-PIN");
    ctlOk("fault 3 " + fault + " 38");
    startGateway();
    ASSERT_TRUE(
        waitUntil([&] { return row(0) == "ZelVanta Communications" && row(1) == "VORN"; }, 10000ms))
        << ctl("panel");
    ASSERT_TRUE(waitUntil([&] { return read(3, 5) == "VA-EDFA17"; }, 15000ms));
    ASSERT_TRUE(waitUntil([&] { return read(5, 9) == "32.5"; }, 15000ms));

    // Main menu, slot 3, chosen: the mirror starts and waits. These keys,
    // taken while no mirror waits, tell what a key takes on this build and
    // load.
    Ms alone{0};
    for (char k : std::string("433")) {
        const auto start = std::chrono::steady_clock::now();
        ctlOk("key " + std::string(1, k));
        alone = std::max(alone,
                         std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start));
    }
    const Ms bound = 2 * alone + 1000ms;
    ASSERT_TRUE(waitUntil([&] { return row(0) == "#3 Slot: VA-EDFA17"; })) << ctl("panel");
    ctlOk("key 4");
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#3 Slot Waiting..."; })) << ctl("panel");

    // The loop keeps its pace while the mirror waits: a key is taken about
    // as soon as one before the mirror (it holds for 8 key scans and is
    // released for 8).
    const auto start = std::chrono::steady_clock::now();
    ctlOk("key 3");
    EXPECT_LE(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start), bound)
        << alone.count() << " ms a key before the mirror";

    // Meanwhile the bus is free for the polling: a value changed on the
    // module of slot 5 reaches the line-card daemon's read.
    setValue(5, 9, "40.5");
    EXPECT_TRUE(waitUntil([&] { return read(5, 9) == "40.5"; }, 5000ms));

    // A few unanswered requests end the mirror.
    EXPECT_TRUE(waitUntil([&] { return row(0) == "#3 Slot Unavailable"; }, 10000ms))
        << ctl("panel");
    EXPECT_EQ(row(1), "");
    int asks = 0;
    for (const Frame& f : frames(3)) asks += f.opcode == 38;
    EXPECT_LE(asks, 4) << "display requests to the silent module";

    // The keys move the menu about as soon as before the mirror: back to
    // the main menu, then on to slot 4.
    EXPECT_LE(keyMoves('4', "#3 Slot: VA-EDFA17", "Setup", 10000ms), bound)
        << alone.count() << " ms a key before the mirror; " << ctl("panel");
    EXPECT_LE(keyMoves('3', "#4 Slot: Empty", "Setup", 10000ms), bound)
        << alone.count() << " ms a key before the mirror; " << ctl("panel");
    EXPECT_EQ(read(5, 5), "VR-PIN");
}

TEST_F(MirrorSystemTest, SilentDisplayOfTheChosenModuleLeavesKeysAndOtherSlotsWorking) {
    unansweredDisplayLeavesKeysAndOtherSlotsWorking("silent");
}

// An ACK brings no display: a failed request like silence, not an answer
// that would have the display asked again on every pass.
TEST_F(MirrorSystemTest, AcknowledgedOnlyDisplayIsAFailedRequest) {
    unansweredDisplayLeavesKeysAndOtherSlotsWorking("ack");
}

}  // namespace
}  // namespace systest
