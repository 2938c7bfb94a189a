// network, Mac, HostIP, date and FwVer as clients send them.
#include <filesystem>

#include "cmd_fixture.h"
#include "device/sysdb.h"
#include "platform/netif.h"
#include "platform/wallclock.h"
#include "standins.h"

namespace {

using namespace cmdtest;
namespace fs = std::filesystem;

class SystemCmds : public CmdTest {};

// rtc_time counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. Weekday, day
// of the year and the summer time flag stay zero.
rtc_time rtcAt(int year, int mon, int day, int hour, int min, int sec) {
    rtc_time t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

TEST_F(SystemCmds, NetworkChangeShowAndRefusals) {
    int rc = 0;
    EXPECT_EQ(run("network", "10.0.0.5", &rc), "Missing argument <netmask>");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(run("network", "10.0.0.5 255.255.255.0", &rc), "Missing argument <gateway>");
    // Three words are present, but "gw" is no address. The label is matched without regard to
    // case.
    EXPECT_EQ(run("NETWORK", "10.0.0.5 255.255.255.0 gw"), "Failed");
    // The refusals come before any outside program is started, so the journal is still empty.
    EXPECT_EQ(journal(), "");

    // Repeated blanks separate like one, and text after the line feed is ignored.
    EXPECT_EQ(run("network", "  10.0.0.5  255.255.255.0 10.0.0.1\n extra", &rc), "Successful");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(storedText(offsetof(SysInfo, ipAddress), 50), "10.0.0.5");
    EXPECT_EQ(storedText(offsetof(SysInfo, gateway), 50), "10.0.0.1");
    EXPECT_EQ(run("network", ""),
              "IpAddr: 10.0.0.5           Mask: 255.255.255.0      Gateway: 10.0.0.1          \n"
              "BdCast: 10.0.0.255         Mac: 02:5a:45:4c:56:01 \n");
    EXPECT_EQ(run("Mac", "whatever"), "Mac: 02:5a:45:4c:56:01 \n");
    EXPECT_EQ(run("HostIP", ""), "10.0.0.5");

    // Over an NFS root nothing runs.
    put(plat::kCmdlineFile, "root=/dev/nfs nfsroot=10.0.0.9:/srv\n");
    // The journal only grows, so an equal size later proves that no program ran.
    size_t before = journal().size();
    EXPECT_EQ(run("network", "10.0.0.6 255.255.255.0 10.0.0.1", &rc), "Unable to change over NFS");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(journal().size(), before);
    EXPECT_EQ(storedText(offsetof(SysInfo, ipAddress), 50), "10.0.0.5");
}

// A change that fails at the route step must put the old address back on the interface and leave
// the EEPROM as it was.
TEST_F(SystemCmds, NetworkRouteFailureKeepsTheStoredSettings) {
    ASSERT_EQ(run("network", "10.0.0.5 255.255.255.0 10.0.0.1"), "Successful");
    put(std::string(kStandinFaults) + "/busybox", "route\n");
    size_t before = journal().size();
    EXPECT_EQ(run("network", "10.7.0.5 255.255.0.0 10.7.0.1"), "Failed");
    // Only the part written by the failed change is searched, because the first, successful change
    // logged the old address too.
    std::string j = journal().substr(before);
    EXPECT_EQ(count(j, "ifconfig eth0 10.0.0.5 netmask 255.255.255.0\n"), 5u);
    EXPECT_EQ(storedText(offsetof(SysInfo, ipAddress), 50), "10.0.0.5");
}

TEST_F(SystemCmds, DateShowsTheRtc) {
    FakeRtc rtc(rtcAt(2024, 3, 5, 9, 7, 2));
    EXPECT_EQ(run("date", ""), "03/05/2024 09:07:02");
    // An argument of blanks shows the date instead of being refused as a bad one.
    EXPECT_EQ(run("Date", "   "), "03/05/2024 09:07:02");
    rtc.failing = true;
    EXPECT_EQ(run("DATE", ""), "Failed");
}

TEST_F(SystemCmds, DateSetsTheClockThenTheRtc) {
    FakeRtc rtc(rtcAt(2024, 3, 5, 9, 7, 2));
    // The times are UTC, as SetUp() sets TZ. February 29 passes in 2024 and in 2000, which is
    // divisible by 400, but not in 2023. The last second of 2100 is 4133980799, beyond a signed
    // 32-bit time. A zero can mark a refused row because no row sets the epoch itself.
    const struct {
        const char* arg;
        const char* reply;
        time_t clock;  // 0: unchanged
    } cases[] = {
        {"02/29/2024 10:00:00", "", 1709200800},      {"02/29/2023 10:00:00", "Invalid input", 0},
        {"04/31/2024 10:00:00", "Invalid input", 0},  {"02/29/2000 00:00:00", "", 951782400},
        {"12/31/2100 23:59:59", "", 4133980799},      {"01/01/1969 00:00:00", "Invalid input", 0},
        {"13/01/2020 00:00:00", "Invalid input", 0},  {"06/15/2024", "Invalid input", 0},
        {"06/15/2024x 10:00:00", "Invalid input", 0}, {"06/15/2024 10:00", "Invalid input", 0},
        {"-6/15/2024 10:00:00", "Invalid input", 0},  {"06/15/2024 10:00:00\n", "", 1718445600},
    };
    for (const auto& c : cases) {
        // Puts the clock back, so an unchanged clock reads 1000000000 in whichever row.
        plat::FakeWallClock::install(1000000000);
        int sets = rtc.sets();
        EXPECT_EQ(run("date", c.arg), c.reply) << c.arg;
        EXPECT_EQ(plat::wallTime(), c.clock ? c.clock : 1000000000) << c.arg;
        // A refused date must not reach the RTC either; an accepted one is written exactly once.
        EXPECT_EQ(rtc.sets(), sets + (c.clock ? 1 : 0)) << c.arg;
        if (c.clock) {
            rtc_time t = rtc.time();
            EXPECT_EQ(t.tm_isdst, 0);
            // The first 19 characters are "mm/dd/yyyy hh:mm:ss"; the cut drops the line feed of
            // the last row.
            EXPECT_EQ(run("date", ""), std::string(c.arg).substr(0, 19)) << c.arg;
        }
    }
    rtc.failing = true;
    plat::FakeWallClock::install(1000000000);
    EXPECT_EQ(run("date", "01/02/2025 03:04:05"), "Failed");
    // The reply is "Failed", yet the system clock keeps the new time: the RTC error does not undo
    // it.
    EXPECT_EQ(plat::wallTime(), 1735787045) << "the clock is set before the RTC";
}

TEST_F(SystemCmds, FirmwareBank) {
    put("/etc/image", "");
    EXPECT_EQ(run("FwVer", ""), "1.2");
    fs::remove(host("/etc/image"));
    EXPECT_EQ(run("fwver", ""), "rescue");
    // With a plain file in place of the folder, looking up /etc/image fails with ENOTDIR, 20 on
    // Linux, and not with "no such file", which means rescue.
    fs::rename(host("/etc"), host("/etc.saved"));
    put("/etc", "a file, not a folder");
    EXPECT_EQ(run("FwVer", ""), "Unknown bank (20)");
    // The file has to go first, as a folder cannot be renamed onto it. Later tests share this root
    // and need the folder back.
    fs::remove(host("/etc"));
    fs::rename(host("/etc.saved"), host("/etc"));
}

}  // namespace
