// The boot and maintenance tools on the simulated board: rtcctl against the
// board's RTC and the chassis' own wall clock, never the host's.
#include <time.h>

#include <cstdlib>
#include <string>

#include "board.h"
#include "harness.h"
#include "platform/wallclock.h"

namespace {

using systest::Proc;

class RtcctlSysTest : public systest::BoardTest {
   protected:
    // rtcctl run as an operator runs it under the root; its output.
    std::string rtcctl(const std::vector<std::string>& args, int& status) {
        Proc& p = start(systest::program("tools/rtcctl"), args, {{"TZ", "UTC"}});
        status = waitExit(p);
        return out(p);
    }
    time_t chassisClock() {
        systest::InRoot in(root());
        return plat::wallTime();
    }
};

// The host's wall clock as an offset from its steady clock: a change of
// the host's time shows as a change of this offset.
double hostOffset() {
    timespec real{}, mono{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return double(real.tv_sec - mono.tv_sec) + (real.tv_nsec - mono.tv_nsec) / 1e9;
}

TEST_F(RtcctlSysTest, SetThenShowUsesTheBoardsRtcAndLeavesTheHostClockAlone) {
    startBoard("VORN");
    const double before = hostOffset();
    int status = -2;
    EXPECT_EQ(rtcctl({"set", "02/29/2024", "13:05:00"}, status), "");
    EXPECT_EQ(status, 0);
    std::string shown = rtcctl({}, status);
    EXPECT_EQ(status, 0);
    // Seconds may have passed since the setting.
    EXPECT_EQ(shown.rfind("Time: 2/29/2024 13:5:", 0), 0u) << shown;
    EXPECT_NE(shown.find("\nBoard version: 0\nshowModule is not supported\n"), std::string::npos)
        << shown;
    EXPECT_EQ(ctl("rtc").rfind("OK 2024-02-29 13:05:", 0), 0u) << ctl("rtc");
    // The chassis' system clock went with it.
    EXPECT_LE(std::labs(long(chassisClock() - 1709211900)), 60L);

    // An impossible date changes neither clock.
    const std::string rtcBefore = ctl("rtc");
    const time_t clockBefore = chassisClock();
    shown = rtcctl({"set", "13/45/2024", "10:00:00"}, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(shown.find("rtcctl [option date-string]\noption: set date-string\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(ctl("rtc").substr(0, 17), rtcBefore.substr(0, 17));
    EXPECT_LE(std::labs(long(chassisClock() - clockBefore)), 5L);

    // rtcctl sync copies the RTC into the chassis' clock.
    ASSERT_EQ(ctl("rtc set 2030-01-02 03:04:05").substr(0, 2), "OK");
    rtcctl({"sync"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_LE(std::labs(long(chassisClock() - 1893553445)), 60L);

    EXPECT_LT(std::abs(hostOffset() - before), 1.0) << "the host's clock moved";
}

}  // namespace
