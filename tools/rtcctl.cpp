// rtcctl: its three commands.
#include "rtcctl.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/datetime.h"
#include "device/eeprom.h"
#include "device/probes.h"
#include "device/rtc.h"
#include "platform/rtc.h"

namespace {

// Each wrapper asks rtcInit() for the handle at the call, so kRtcctlSystem can hold plain function
// pointers and no state.
int readRtc(rtc_time* tm) {
    return rtcRdClock(rtcInit(), tm);
}

int writeRtc(const rtc_time* tm) {
    return rtcSetClock(rtcInit(), tm);
}

int boardVersion(uint8_t* version) {
    return RdHwVer(rtcInit(), version);
}

// On the RTC device itself, not on the database handle.
int driverName(char* name, size_t size) {
    int fd = plat::rtcOpen();
    if (fd < 0) return -1;
    int rc = plat::rtcDriverName(fd, name, size);
    ::close(fd);
    return rc;
}

int show(const RtcctlOps& ops, FILE* out) {
    rtc_time tm{};
    if (ops.readRtc(&tm) != 0) {
        std::fprintf(out, "rtcctl: cannot read the real-time clock\n");
        return -1;
    }
    // tm_mon counts from 0 and tm_year from 1900: a stored 1 and 124 are shown as 2 and 2024.
    // Nothing is zero-padded, so 13:05:00 comes out as 13:5:0.
    std::fprintf(out, "Time: %d/%d/%d %d:%d:%d\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The version probe is a stub that sets nothing: 0 is shown.
    uint8_t version = 0;
    // The result is ignored on purpose of the line below: whatever the probe returns, version has
    // a value to print.
    ops.boardVersion(&version);
    std::fprintf(out, "Board version: %d\n", version);
    char name[64];
    // A driver without a name is no failure: the other line is printed and the status stays 0.
    if (ops.driverName(name, sizeof name) == 0)
        std::fprintf(out, "Realtime clock driver: %s\n", name);
    else
        std::fprintf(out, "showModule is not supported\n");
    return 0;
}

// perror's line, on out.
void reportDate(FILE* out, int err) {
    std::fprintf(out, "Date: %s\n", std::strerror(err));
}

int sync(const RtcctlOps& ops, FILE* out) {
    rtc_time tm{};
    if (ops.readRtc(&tm) != 0) {
        std::fprintf(out, "rtcctl: cannot read the real-time clock\n");
        return -1;
    }
    // Cleared first, so that an errno left by an earlier call is not reported as the reason. A
    // refusal that sets none is shown as EINVAL.
    errno = 0;
    if (ops.setSystem(&tm) != 0) {
        reportDate(out, errno ? errno : EINVAL);
        return -1;
    }
    return 0;
}

// Both clocks from the words, once they are a real date and time: an
// invalid one changes neither.
int set(const RtcctlOps& ops, const char* date, const char* time, FILE* out) {
    rtc_time tm{};
    if (!parseDateTime(date, time, &tm)) {
        std::fprintf(out, "rtcctl: invalid date or time %s %s\n", date, time);
        printHelp(out);
        return -1;
    }
    errno = 0;
    if (ops.setSystem(&tm) != 0) {
        reportDate(out, errno ? errno : EINVAL);
        return -1;
    }
    // The system clock already has the new time here. A failed write returns -1 and does not put
    // the old time back.
    if (ops.writeRtc(&tm) != 0) {
        std::fprintf(out, "rtcctl: cannot write the real-time clock\n");
        return -1;
    }
    return 0;
}

}  // namespace

const RtcctlOps kRtcctlSystem = {readRtc, writeRtc, syncDate, boardVersion, driverName};

void printHelp(FILE* out) {
    std::fprintf(out, "rtcctl [option date-string]\n");
    std::fprintf(out, "option: set date-string\n");
}

int rtcctl_run(int argc, char** argv, const RtcctlOps& ops, FILE* out) {
    if (argc < 2) return show(ops, out);
    if (strcasecmp(argv[1], "sync") == 0) return sync(ops, out);
    // Words after the time are ignored. With fewer than two words after "set" the line falls
    // through to the help and status 0, where an invalid date gives the help and -1.
    if (strcasecmp(argv[1], "set") == 0 && argc >= 4) return set(ops, argv[2], argv[3], out);
    printHelp(out);
    return 0;
}
