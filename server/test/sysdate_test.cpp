// The clock set from the RTC at start (daylight saving decided by the zone)
// beside the date command's syncDate (daylight saving off), on a fake RTC
// device and the fake wall clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "device/rtc.h"
#include "platform/fd.h"
#include "platform/rtc.h"
#include "platform/sim_device.h"
#include "platform/wallclock.h"
#include "server.h"
#include "testsupport/temp_root.h"

namespace {

namespace sd = plat::sim_device;

// The root's RTC device: answers the open and RTC_RD_TIME with one time.
class FakeRtc {
   public:
    FakeRtc(const std::string& root, const rtc_time& t) : path_(root + plat::kRtcDevice), time_(t) {
        const std::string& path = path_;
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
        listen_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listen_.get(), 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRtc() {
        ::shutdown(listen_.get(), SHUT_RDWR);  // ends the blocking accept
        thread_.join();
        ::unlink(path_.c_str());
    }

   private:
    void serve() {
        for (;;) {
            plat::Fd c(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) return;
            sd::Request rq;
            while (::recv(c.get(), &rq, sizeof rq, 0) == (ssize_t)sizeof rq) {
                sd::Reply rp{};
                if (rq.request == RTC_RD_TIME) {
                    const int f[9] = {time_.tm_sec,  time_.tm_min, time_.tm_hour,
                                      time_.tm_mday, time_.tm_mon, time_.tm_year};
                    std::memcpy(rp.arg, f, sizeof rp.arg);
                } else if (rq.request != sd::kOpenRequest) {
                    rp.error = ENOTTY;
                }
                ::send(c.get(), &rp, sizeof rp, MSG_NOSIGNAL);
            }
        }
    }

    std::string path_;
    rtc_time time_;
    plat::Fd listen_;
    std::thread thread_;
};

rtc_time rtcAt(int year, int mon, int day, int hour) {
    rtc_time t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return t;
}

class SysDate : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        // Central European time: UTC+1, summer UTC+2.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        plat::FakeWallClock::install(1000000000);
        dev = -1;
    }
    void TearDown() override {
        plat::FakeWallClock::uninstall();
        unsetenv("TZ");
        tzset();
    }
    testsupport::TempRoot tmp_{"h5date", {"/dev", "/var/log"}};
    const std::string root_ = tmp_.dir();
};

TEST_F(SysDate, StartUpDecidesDaylightSavingTheDateCommandDoesNot) {
    struct Case {
        rtc_time rtc;
        time_t atStart;  // sys_SetDate
        time_t byDate;   // syncDate
    } cases[] = {
        // Winter, 12:00 local: 11:00 UTC either way.
        {rtcAt(2026, 1, 15, 12), 1768474800, 1768474800},
        // Summer, 12:00 local: 10:00 UTC at start; the date command takes
        // it as standard time, 11:00 UTC.
        {rtcAt(2026, 7, 1, 12), 1782900000, 1782903600},
    };
    for (const Case& c : cases) {
        FakeRtc rtc(root_, c.rtc);
        EXPECT_EQ(sys_SetDate(), 0);
        EXPECT_EQ(dev, 1536);
        EXPECT_EQ(plat::wallTime(), c.atStart);
        EXPECT_EQ(syncDate(&c.rtc), 0);
        EXPECT_EQ(plat::wallTime(), c.byDate);
    }
}

TEST_F(SysDate, WithoutAnRtcTheClockStaysAsItWas) {
    EXPECT_EQ(sys_SetDate(), -1);
    EXPECT_EQ(dev, 1536);  // the handle is kept for the commands
    EXPECT_EQ(plat::wallTime(), 1000000000);
    EXPECT_EQ(plat::FakeWallClock::sets(), 0);
}

}  // namespace
