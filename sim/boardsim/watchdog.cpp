// The simulated watchdog: started and stopped by the driver's requests 2
// and 1, kicked by WDIOC_KEEPALIVE; when a started watchdog is not kicked
// within its time-out it reports "watchdog expired" (the board would
// restart). Closing the device does not stop it. Every request goes to the
// journal.
#include "platform/watchdog.h"

#include <linux/watchdog.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "boardsim.h"
#include "platform/log.h"

namespace boardsim {

namespace sd = plat::sim_device;

namespace {

// The oldest lines go first once the journal holds more than kJournalMax.
void note(WatchdogState& s, int64_t nowMs, const std::string& event) {
    s.journal.push_back(std::to_string(nowMs) + " " + event);
    while (s.journal.size() > kJournalMax) s.journal.pop_front();
}

// The whole text has to be a number in range; out is written only then. A number too large for
// long is clamped by strtol and fails at the upper bound.
bool seconds(const std::string& text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > kWatchdogMaxTimeoutSec) return false;
    out = int(v);
    return true;
}

}  // namespace

sd::Reply watchdogRequest(WatchdogState& s, const sd::Request& rq, int64_t nowMs) {
    sd::Reply rp{};
    if (rq.request == sd::kOpenRequest) {
        // Like the driver, one holder at a time.
        rp.error = s.fault == DevFault::Open ? ENODEV : s.open ? EBUSY : 0;
        // A refused open leaves the present holder and the journal as they were.
        if (rp.error == 0) {
            s.open = true;
            note(s, nowMs, "open");
        }
        return rp;
    }
    // Tested before the switch, so under this fault a kick does not count and a started watchdog
    // runs on to its deadline.
    if (s.fault == DevFault::Io) {
        note(s, nowMs, "failed request " + std::to_string(rq.request));
        rp.error = EIO;
        return rp;
    }
    switch (rq.request) {
        case plat::kWatchdogStart:
            s.started = true;
            // The time-out counts from the start; a kick from before a stop could otherwise place
            // the deadline in the past.
            s.lastKickMs = nowMs;
            note(s, nowMs, "start");
            plat::logMsg(LOG_INFO, "boardsim: watchdog started, time-out %d s", s.timeoutSec);
            break;
        case plat::kWatchdogStop:
            s.started = false;
            note(s, nowMs, "stop");
            plat::logMsg(LOG_INFO, "boardsim: watchdog stopped");
            break;
        case WDIOC_KEEPALIVE:
            s.lastKickMs = nowMs;
            note(s, nowMs, "kick");
            break;
        case WDIOC_GETTIMEOUT:
            rp.arg[0] = s.timeoutSec;
            break;
        case WDIOC_SETTIMEOUT:
            if (rq.arg[0] < 1 || rq.arg[0] > kWatchdogMaxTimeoutSec) {
                rp.error = EINVAL;
                break;
            }
            // As the drivers do: the new time-out counts from now.
            s.timeoutSec = rq.arg[0];
            s.lastKickMs = nowMs;
            // The reply hands back the time-out now in force.
            rp.arg[0] = s.timeoutSec;
            note(s, nowMs, "timeout " + std::to_string(s.timeoutSec));
            break;
        default:
            rp.error = ENOTTY;
    }
    return rp;
}

// The device is free for the next open, while started and the deadline stay.
void watchdogClosed(WatchdogState& s, int64_t nowMs) {
    s.open = false;
    note(s, nowMs, s.started ? "close, still running" : "close");
}

// -1 means no deadline. A last kick at 5000 ms with a time-out of 30 s gives 35000; the product is
// taken in 64 bits.
int64_t watchdogDeadline(const WatchdogState& s) {
    return s.started ? s.lastKickMs + int64_t(s.timeoutSec) * 1000 : -1;
}

// No time is checked here: comparing it with watchdogDeadline() is left to the caller. Clearing
// started takes the deadline away, so an expiry is not due again until the next start.
void watchdogExpire(WatchdogState& s, int64_t nowMs) {
    s.started = false;
    note(s, nowMs, "watchdog expired");
    plat::logMsg(LOG_ERR, "boardsim: watchdog expired");
}

std::string watchdogCommand(WatchdogState& s, const std::vector<std::string>& a, int64_t nowMs) {
    if (a.size() == 1) {
        std::ostringstream out;
        out << "OK " << (s.started ? "started" : "stopped") << " timeout " << s.timeoutSec
            << " fault " << faultWord(s.fault) << (s.open ? " open" : "");
        for (const std::string& line : s.journal) out << "\n" << line;
        return out.str();
    }
    if (a[1] == "clear" && a.size() == 2) {
        s.journal.clear();
        return "OK";
    }
    if (a[1] == "timeout" && a.size() == 3) {
        int v;
        if (!seconds(a[2], v))
            return "ERR bad time-out " + a[2] + " (1 to " + std::to_string(kWatchdogMaxTimeoutSec) +
                   " s)";
        s.timeoutSec = v;
        // Without this a shorter time-out could be over at once: with the last kick at 0 and now
        // 20000, a new time-out of 10 s would be due at 10000; it is due at 30000 instead.
        if (s.started) s.lastKickMs = nowMs;
        return "OK";
    }
    if (a[1] == "fault" && a.size() == 3) return setFault(s.fault, a[2]);
    return "ERR usage: watchdog [clear | timeout SECONDS | fault none|open|io]";
}

}  // namespace boardsim
