// rtcctl's command lines on a fake RTC and the fake wall clock: what each
// prints, its status, and what reaches each clock.
#include "rtcctl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "device/rtc.h"
#include "platform/wallclock.h"

namespace {

// The fakes share these globals: SetUp gives them their defaults, then the test body switches on
// the fault its case needs.
rtc_time gRtc;
bool gRtcReadFails = false, gRtcWriteFails = false, gSystemRefuses = false;
const char* gDriver = nullptr;
std::vector<rtc_time> gRtcWrites;

// A failed read leaves *tm as the caller had it.
int fakeRead(rtc_time* tm) {
    if (gRtcReadFails) return -1;
    *tm = gRtc;
    return 0;
}
int fakeWrite(const rtc_time* tm) {
    if (gRtcWriteFails) return -1;
    // Only a write that succeeds is recorded, so the size of gRtcWrites is the number of times
    // that reached the RTC.
    gRtcWrites.push_back(*tm);
    return 0;
}
// The real setting of the system clock (on the fake wall clock), or a
// refusal as a clock without the right would give.
int setSystem(const rtc_time* tm) {
    // Refused before syncDate is called, so the fake wall clock counts no set.
    if (gSystemRefuses) {
        errno = EPERM;
        return -1;
    }
    return syncDate(tm);
}
// Leaves the version untouched, so the 0 that show() starts with is printed.
int stubVersion(uint8_t*) {
    return 0;
}
// A null gDriver stands for a driver that gives no name, which leads show() to its "not supported"
// line.
int fakeDriver(char* name, size_t size) {
    if (!gDriver) {
        errno = ENOTTY;
        return -1;
    }
    std::snprintf(name, size, "%s", gDriver);
    return 0;
}
// The initialisers go by position and must follow the field order of RtcctlOps.
const RtcctlOps kRtcFakes = {fakeRead, fakeWrite, setSystem, stubVersion, fakeDriver};

constexpr time_t kStart = 1000000000;    // the wall clock before each case
constexpr time_t kLeapDay = 1709211900;  // 2024-02-29 13:05:00 UTC
const char* const kHelp = "rtcctl [option date-string]\noption: set date-string\n";
// The lines before the driver's in every readable show; the time is gRtc's, without zero padding.
const char* const kShow = "Time: 2/29/2024 13:5:0\nBoard version: 0\n";

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::optional<time_t> wall;  // the wall clock set to it, else unchanged
    bool rtcWritten;             // with the leap day's record
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RtcctlTest : public ::testing::TestWithParam<Case> {
   protected:
    void SetUp() override {
        // Fixes the zone, so that a conversion through local time gives kLeapDay on a machine set
        // to any other; tzset() makes the C library take it up.
        setenv("TZ", "UTC", 1);
        tzset();
        // The order is second, minute, hour, day, month from 0, year from 1900: 0, 5, 13, 29, 1,
        // 124 is 2024-02-29 13:05:00, the moment of kLeapDay. The last three fields stay 0.
        gRtc = rtc_time{0, 5, 13, 29, 1, 124, 0, 0, 0};
        gRtcReadFails = gRtcWriteFails = gSystemRefuses = false;
        gDriver = nullptr;
        gRtcWrites.clear();
        plat::FakeWallClock::install(kStart);
    }
    void TearDown() override { plat::FakeWallClock::uninstall(); }
};

TEST_P(RtcctlTest, CommandLine) {
    const Case& c = GetParam();
    std::string name = c.name;
    // The faults are chosen by case name. A case renamed in the list below must be renamed here
    // too, or it runs without its fault.
    gRtcReadFails = name == "ShowUnreadable" || name == "SyncUnreadable";
    gRtcWriteFails = name == "SetUnwritable";
    gSystemRefuses = name == "SetRefusedByTheClock" || name == "SyncRefusedByTheClock";
    if (name == "ShowWithDriverName") gDriver = "rtc-m41t";

    std::vector<std::string> words{"rtcctl"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not be changed or moved until the
    // run is over.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // argc comes from words and so leaves out the closing null, as for a real main().
    int status = rtcctl_run(int(words.size()), argv.data(), kRtcFakes, out);
    // Closing completes text and size; they are read only after it.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);

    EXPECT_EQ(printed, c.out);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(plat::wallTime(), c.wall.value_or(kStart));
    // The count catches what the time alone would miss, such as a second set to the same value or
    // a set to kStart.
    EXPECT_EQ(plat::FakeWallClock::sets(), c.wall ? 1 : 0);
    // An assertion that ends the test, because the record is indexed just below.
    ASSERT_EQ(gRtcWrites.size(), c.rtcWritten ? 1u : 0u);
    if (c.rtcWritten) {
        const rtc_time& w = gRtcWrites[0];
        // Month 1 and year 124 are February 2024. Only the six date and time fields are compared;
        // the weekday and the rest are left open.
        EXPECT_EQ((std::vector<int>{w.tm_mon, w.tm_mday, w.tm_year, w.tm_hour, w.tm_min, w.tm_sec}),
                  (std::vector<int>{1, 29, 124, 13, 5, 0}));
    }
}

// The two words follow as they were typed, and then the help.
const std::string kInvalid = "rtcctl: invalid date or time ";

// SetUnwritable expects the new wall time but no RTC record, since the system clock is set first
// and keeps its time. The invalid dates change neither clock. SetWithoutTime and Unknown get the
// help with status 0. SetInCapitals also shows that one-digit fields are accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, RtcctlTest,
    ::testing::Values(
        Case{"Show", {}, std::string(kShow) + "showModule is not supported\n", 0, {}, false},
        Case{"ShowWithDriverName",
             {},
             std::string(kShow) + "Realtime clock driver: rtc-m41t\n",
             0,
             {},
             false},
        Case{"ShowUnreadable", {}, "rtcctl: cannot read the real-time clock\n", -1, {}, false},
        Case{"Sync", {"sync"}, "", 0, kLeapDay, false},
        Case{"SyncInCapitals", {"SYNC"}, "", 0, kLeapDay, false},
        Case{
            "SyncUnreadable", {"sync"}, "rtcctl: cannot read the real-time clock\n", -1, {}, false},
        Case{"SyncRefusedByTheClock", {"sync"}, "Date: Operation not permitted\n", -1, {}, false},
        Case{"Set", {"set", "02/29/2024", "13:05:00"}, "", 0, kLeapDay, true},
        Case{"SetInCapitals", {"SET", "2/29/2024", "13:5:0"}, "", 0, kLeapDay, true},
        Case{"SetMonth13",
             {"set", "13/45/2024", "10:00:00"},
             kInvalid + "13/45/2024 10:00:00\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetFeb30",
             {"set", "02/30/2024", "10:00:00"},
             kInvalid + "02/30/2024 10:00:00\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetNoLeapYear",
             {"set", "02/29/2023", "10:00:00"},
             kInvalid + "02/29/2023 10:00:00\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetHour24",
             {"set", "02/29/2024", "24:00:00"},
             kInvalid + "02/29/2024 24:00:00\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetTrailingText",
             {"set", "02/29/2024x", "13:05:00"},
             kInvalid + "02/29/2024x 13:05:00\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetUnparsable",
             {"set", "today", "now"},
             kInvalid + "today now\n" + kHelp,
             -1,
             {},
             false},
        Case{"SetRefusedByTheClock",
             {"set", "02/29/2024", "13:05:00"},
             "Date: Operation not permitted\n",
             -1,
             {},
             false},
        Case{"SetUnwritable",
             {"set", "02/29/2024", "13:05:00"},
             "rtcctl: cannot write the real-time clock\n",
             -1,
             kLeapDay,
             false},
        Case{"SetWithoutTime", {"set", "02/29/2024"}, kHelp, 0, {}, false},
        Case{"Unknown", {"show"}, kHelp, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
