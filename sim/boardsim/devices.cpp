// The device sockets of the RTC and the watchdog: one sequenced-packet
// connection per open device, one reply per request; and the timer that
// reports the watchdog's expiry when its time-out lapses.
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "boardsim.h"
#include "platform/root.h"
#include "platform/rtc.h"
#include "platform/watchdog.h"

namespace boardsim {

namespace sd = plat::sim_device;

namespace {

// Makes a listening socket at the path, or returns an invalid descriptor with errno telling why.
plat::Fd listenAt(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, hence >= and not >.
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return plat::Fd();
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // Only the last folder of the path is created; those above it must exist. One that is already
    // there is fine.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return plat::Fd();
    // Non-blocking, so that accepting a connection that has meanwhile gone away cannot stall the
    // board's loop.
    plat::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fd;
    // A socket file left by an earlier run would make bind fail with EADDRINUSE; a missing one is
    // the normal case.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return plat::Fd();
    // The devices are root's, as on the board.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0)
        return plat::Fd();
    return fd;
}

// One request packet, or false when the program closed the device.
bool receive(int fd, sd::Request& rq, bool& again) {
    // Sequenced packets keep their boundaries, so one recv gives one request. A result of 0 means
    // the peer closed, and a short packet is treated the same way. Only an interrupted or empty
    // read sets again, which tells the caller to keep the connection.
    ssize_t n = ::recv(fd, &rq, sizeof rq, 0);
    again = n < 0 && (errno == EINTR || errno == EAGAIN);
    return n == (ssize_t)sizeof rq;
}

}  // namespace

const char* faultWord(DevFault f) {
    return f == DevFault::Open ? "open" : f == DevFault::Io ? "io" : "none";
}

// An unknown word leaves the current fault as it was.
std::string setFault(DevFault& fault, const std::string& word) {
    if (word == "none")
        fault = DevFault::None;
    else if (word == "open")
        fault = DevFault::Open;
    else if (word == "io")
        fault = DevFault::Io;
    else
        return "ERR bad fault " + word + " (none, open, io)";
    return "OK";
}

DeviceServer::DeviceServer(ClockDevices& d) : d_(d) {}

// Each path is added once its socket is bound, so after a failure the list still names the sockets
// that were made. The timer starts disarmed; the first serve() arms it.
bool DeviceServer::setUp(std::vector<std::string>& paths) {
    rtcLoad(d_.rtc);
    const std::string rtcPath = plat::rootPath(plat::kRtcDevice);
    rtc_ = listenAt(rtcPath);
    if (!rtc_) return false;
    paths.push_back(rtcPath);
    const std::string wdPath = plat::rootPath(plat::kWatchdogDevice);
    watchdog_ = listenAt(wdPath);
    if (!watchdog_) return false;
    paths.push_back(wdPath);
    timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    return timer_.valid();
}

// The order is a contract with serve(), which finds the listeners at 0 and 1, the timer at 2 and
// the clients from 3 on, RTC before watchdog.
void DeviceServer::addFds(std::vector<pollfd>& fds) const {
    fds.push_back({rtc_.get(), POLLIN, 0});
    fds.push_back({watchdog_.get(), POLLIN, 0});
    fds.push_back({timer_.get(), POLLIN, 0});
    for (const Client& c : rtcClients_) fds.push_back({c.fd.get(), POLLIN, 0});
    for (const Client& c : wdClients_) fds.push_back({c.fd.get(), POLLIN, 0});
}

void DeviceServer::accept(const plat::Fd& listener, std::vector<Client>& into) {
    // A failed accept is dropped without a report, and the board runs on.
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) into.push_back(Client{plat::Fd(fd)});
}

void DeviceServer::serveRtc(Client& c) {
    sd::Request rq;
    bool again;
    if (!receive(c.fd.get(), rq, again)) {
        // Closing the descriptor only marks the client; serve() is looping over the list and
        // erases it afterwards.
        if (!again) c.fd.reset();
        return;
    }
    // Until its open request is granted, a connection gets EBADF for anything else, like a
    // descriptor that is not open. A refused open leaves the connection in place, so it can ask
    // again.
    sd::Reply rp =
        c.opened || rq.request == sd::kOpenRequest ? rtcRequest(d_.rtc, rq) : sd::Reply{EBADF, {}};
    if (rq.request == sd::kOpenRequest && rp.error == 0) c.opened = true;
    ::send(c.fd.get(), &rp, sizeof rp, MSG_NOSIGNAL);
}

void DeviceServer::serveWatchdog(Client& c) {
    sd::Request rq;
    bool again;
    if (!receive(c.fd.get(), rq, again)) {
        if (again) return;
        // Only a connection that was granted the open reports the close; one that was refused must
        // not release a watchdog held by another program.
        if (c.opened) watchdogClosed(d_.watchdog, nowMs());
        c.fd.reset();
        return;
    }
    sd::Reply rp;
    // A second open on the same connection is answered EBUSY here; an open from another connection
    // goes on to watchdogRequest.
    if (rq.request == sd::kOpenRequest && c.opened)
        rp = sd::Reply{EBUSY, {}};
    else if (!c.opened && rq.request != sd::kOpenRequest)
        rp = sd::Reply{EBADF, {}};
    else
        rp = watchdogRequest(d_.watchdog, rq, nowMs());
    if (rq.request == sd::kOpenRequest && rp.error == 0) c.opened = true;
    ::send(c.fd.get(), &rp, sizeof rp, MSG_NOSIGNAL);
}

// Sets the timer to the current deadline. When there is none, the time stays all zero, which
// disarms the timer; that is also why a deadline of 0 is raised to 1 ms. A deadline of 12345 ms
// becomes 12 s and 345000000 ns.
void DeviceServer::arm() {
    const int64_t due = watchdogDeadline(d_.watchdog);
    itimerspec its{};
    if (due >= 0) {
        // An absolute monotonic time; a deadline already past fires at once.
        const int64_t at = std::max<int64_t>(due, 1);
        its.it_value.tv_sec = time_t(at / 1000);
        its.it_value.tv_nsec = long(at % 1000) * 1000000L;
    }
    ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &its, nullptr);
}

// Takes the poll results in the order of addFds, with no client added or removed in between. With
// fewer than three entries it only checks the deadline and arms the timer.
void DeviceServer::serve(const pollfd* fds, size_t n) {
    if (n >= 3) {
        if (fds[2].revents & POLLIN) {
            uint64_t ticks;
            // The timer stays readable until its count is read, so without this the next poll
            // would return at once.
            while (::read(timer_.get(), &ticks, sizeof ticks) > 0) {
            }
        }
        // The clients in the order addFds listed them; new connections are
        // taken after, and watched from the next round.
        size_t i = 3;
        for (Client& c : rtcClients_)
            if (i < n && fds[i++].revents) serveRtc(c);
        for (Client& c : wdClients_)
            if (i < n && fds[i++].revents) serveWatchdog(c);
        // Erased only after both loops, because removing a client earlier would shift the rest
        // against their poll entries.
        std::erase_if(rtcClients_, [](const Client& c) { return !c.fd; });
        std::erase_if(wdClients_, [](const Client& c) { return !c.fd; });
        if (fds[0].revents & POLLIN) accept(rtc_, rtcClients_);
        if (fds[1].revents & POLLIN) accept(watchdog_, wdClients_);
    }
    // Expiry is judged by the clock after the requests are served, not by the timer event, so a
    // kick that came in the same round still counts.
    const int64_t due = watchdogDeadline(d_.watchdog);
    if (due >= 0 && nowMs() >= due) watchdogExpire(d_.watchdog, nowMs());
    arm();
}

}  // namespace boardsim
