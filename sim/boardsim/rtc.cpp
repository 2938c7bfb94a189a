// The simulated RTC: the host clock plus an offset, as a calendar time
// without zone (the board's RTC holds local wall-clock time). Setting it
// refuses what the kernel refuses; the offset is kept in the root so the
// RTC survives restarts of the programs and of the board.
#include "platform/rtc.h"

#include <linux/rtc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "boardsim.h"
#include "platform/file.h"
#include "platform/root.h"

namespace boardsim {

namespace sd = plat::sim_device;

namespace {

int64_t hostSec() {
    return int64_t(std::time(nullptr));
}

// gmtime_r applies no time zone and undoes the timegm of setTo, so a time that was set reads back
// unchanged whatever zone the host is in. With host second 1000 and offset 3600 the sum 4600 reads
// as 1970-01-01 01:16:40.
std::tm rtcNow(const RtcState& s) {
    time_t t = time_t(hostSec() + s.offsetSec);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

bool save(const RtcState& s) {
    return plat::writeFileAtomic(plat::rootPath(kRtcStatePath), std::to_string(s.offsetSec) + "\n",
                                 0644);
}

// Sets the RTC to a calendar time; 0 or an errno.
int setTo(RtcState& s, const rtc_time& t) {
    // timegm would fold an out-of-range field into the next one, 31 April into 1 May, and not
    // fail, so the fields are checked before it sees them.
    if (!plat::rtcTimeValid(t)) return EINVAL;
    std::tm tm{};
    tm.tm_sec = t.tm_sec;
    tm.tm_min = t.tm_min;
    tm.tm_hour = t.tm_hour;
    tm.tm_mday = t.tm_mday;
    tm.tm_mon = t.tm_mon;
    tm.tm_year = t.tm_year;
    const time_t when = timegm(&tm);
    if (when == time_t(-1)) return EINVAL;
    // Only the distance to the host clock is kept, so the RTC runs on with it: a set time of 4600
    // at host second 1000 stores 3600.
    s.offsetSec = int64_t(when) - hostSec();
    return save(s) ? 0 : EIO;
}

std::string show(const RtcState& s) {
    std::tm tm = rtcNow(s);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

void rtcLoad(RtcState& s) {
    std::ifstream in(plat::rootPath(kRtcStatePath));
    long long v;
    // A state file that is missing or holds no number leaves the offset that s came with.
    if (in >> v) s.offsetSec = v;
}

sd::Reply rtcRequest(RtcState& s, const sd::Request& rq) {
    sd::Reply rp{};
    if (rq.request == sd::kOpenRequest) {
        rp.error = s.fault == DevFault::Open ? ENODEV : 0;
        return rp;
    }
    // An open is answered before this test, so under the io fault the device still opens and each
    // later request fails.
    if (s.fault == DevFault::Io) {
        rp.error = EIO;
        return rp;
    }
    if (rq.request == RTC_RD_TIME) {
        std::tm tm = rtcNow(s);
        // The words follow the field order of rtc_time, as in the RTC_SET_TIME branch; the last
        // one is tm_isdst.
        const int32_t f[sd::kArgWords] = {tm.tm_sec,  tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
                                          tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
        for (int i = 0; i < sd::kArgWords; ++i) rp.arg[i] = f[i];
    } else if (rq.request == RTC_SET_TIME) {
        const rtc_time t{rq.arg[0], rq.arg[1], rq.arg[2], rq.arg[3], rq.arg[4],
                         rq.arg[5], rq.arg[6], rq.arg[7], rq.arg[8]};
        rp.error = setTo(s, t);
    } else {
        rp.error = ENOTTY;
    }
    return rp;
}

std::string rtcCommand(RtcState& s, const std::vector<std::string>& a) {
    if (a.size() == 1)
        return "OK " + show(s) + " offset " + std::to_string(s.offsetSec) + " fault " +
               faultWord(s.fault);
    if (a[1] == "fault" && a.size() == 3) return setFault(s.fault, a[2]);
    if (a[1] == "set" && a.size() == 4) {
        rtc_time t{};
        char end;
        // The trailing %c counts as a fourth conversion when text follows the last number:
        // 2024-05-01 gives 3 and is taken, 2024-05-01x gives 4 and is refused.
        if (std::sscanf(a[2].c_str(), "%d-%d-%d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &end) != 3 ||
            std::sscanf(a[3].c_str(), "%d:%d:%d%c", &t.tm_hour, &t.tm_min, &t.tm_sec, &end) != 3)
            return "ERR usage: rtc set YYYY-MM-DD HH:MM:SS";
        // rtc_time counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        int err = setTo(s, t);
        return err == 0 ? "OK " + show(s) : std::string("ERR ") + std::strerror(err);
    }
    return "ERR usage: rtc [set YYYY-MM-DD HH:MM:SS | fault none|open|io]";
}

}  // namespace boardsim
