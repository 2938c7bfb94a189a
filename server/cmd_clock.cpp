// The date command (show the RTC, or set the system clock and the RTC) and
// the running software image.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "cmdargs.h"
#include "device/datetime.h"
#include "device/rtc.h"
#include "platform/root.h"
#include "server.h"

namespace {

constexpr const char* kImageMarker = "/etc/image";

}  // namespace

int doDate(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        rtc_time tm{};
        if (!ensureDev() || rtcRdClock(dev, &tm) != 0) {
            setReply(reply, kAnsCommandFailed);
            return 0;
        }
        std::snprintf(reply, kCmdReplySize, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        return 0;
    }
    // The line feed that may end the request's line is no part of a word.
    dropLineFeed(a.word[a.count - 1]);
    rtc_time tm{};
    if (a.count < 2 || !parseDateTime(a.word[0], a.word[1], &tm)) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    if (syncDate(&tm) != 0) {
        setReply(reply, "Internal failure: Date");
        return 0;
    }
    if (!ensureDev() || rtcSetClock(dev, &tm) != 0) setReply(reply, kAnsCommandFailed);
    return 0;  // a date set answers an empty reply
}

int doFwVer(const char*, char* reply) {
    struct stat st;
    if (::stat(plat::rootPath(kImageMarker).c_str(), &st) == 0)
        setReply(reply, "1.2");
    else if (errno == ENOENT)
        setReply(reply, "rescue");
    else
        std::snprintf(reply, kCmdReplySize, "Unknown bank (%d)", errno);
    return 0;
}
