// The board's clock devices: the RTC (an offset from the host clock, kept
// in the root across restarts) and the watchdog (a time-out that lapses
// unless kicked, with a journal of what it was asked). Programs reach them
// through the platform layer at the device paths, as sockets that the
// DeviceServer serves; both fail on demand.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/sim_device.h"

namespace boardsim {

// What a device does on demand: nothing wrong, refuse the open (ENODEV),
// or fail every request (EIO).
enum class DevFault { None, Open, Io };

// The fault's word in the control answers: none, open or io.
const char* faultWord(DevFault f);
// The control command "fault WORD" of a device: sets its fault from the
// word and gives the answer.
std::string setFault(DevFault& fault, const std::string& word);

struct RtcState {
    int64_t offsetSec = 0;  // RTC time minus host time
    DevFault fault = DevFault::None;
};

struct WatchdogState {
    bool open = false;  // a program holds the device
    bool started = false;
    int timeoutSec = 60;
    int64_t lastKickMs = 0;
    DevFault fault = DevFault::None;
    std::deque<std::string> journal;  // "<ms> <event>", the newest kJournalMax
};

struct ClockDevices {
    RtcState rtc;
    WatchdogState watchdog;
};

inline constexpr size_t kJournalMax = 256;
inline constexpr int kWatchdogMaxTimeoutSec = 3600;
inline constexpr const char* kRtcStatePath = "/sim/rtc";  // inside the root

// The RTC (rtc.cpp): loads the kept offset; one device request; the
// control command "rtc ...".
void rtcLoad(RtcState& s);
plat::sim_device::Reply rtcRequest(RtcState& s, const plat::sim_device::Request& rq);
std::string rtcCommand(RtcState& s, const std::vector<std::string>& args);

// The watchdog (watchdog.cpp): one request of the program holding it; the
// time its time-out lapses (-1 while stopped); the lapse; the control
// command "watchdog ...".
plat::sim_device::Reply watchdogRequest(WatchdogState& s, const plat::sim_device::Request& rq,
                                        int64_t nowMs);
void watchdogClosed(WatchdogState& s, int64_t nowMs);
int64_t watchdogDeadline(const WatchdogState& s);
void watchdogExpire(WatchdogState& s, int64_t nowMs);
std::string watchdogCommand(WatchdogState& s, const std::vector<std::string>& args, int64_t nowMs);

// The device sockets and the watchdog's timer, served by the board's loop.
class DeviceServer {
   public:
    explicit DeviceServer(ClockDevices& d);
    // Binds the device sockets (their paths are added to paths); false with
    // errno.
    bool setUp(std::vector<std::string>& paths);
    // Appends the descriptors to watch; serve() then takes the results of
    // exactly those entries.
    void addFds(std::vector<pollfd>& fds) const;
    void serve(const pollfd* fds, size_t n);

   private:
    struct Client {
        plat::Fd fd;
        bool opened = false;  // the open request was granted
    };
    void accept(const plat::Fd& listener, std::vector<Client>& into);
    void serveRtc(Client& c);
    void serveWatchdog(Client& c);
    void arm();

    ClockDevices& d_;
    plat::Fd rtc_, watchdog_, timer_;
    std::vector<Client> rtcClients_, wdClients_;
};

}  // namespace boardsim
