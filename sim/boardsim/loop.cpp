// The poll loop: the sockets and terminals of the board, served by one
// thread. Bus and control clients each hold a sequenced-packet connection;
// the datagram peer answers each request with one datagram, after the
// module's delay.
#include "loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control.h"
#include "modmsg/endpoint.h"
#include "modmsg/frame.h"
#include "panel.h"
#include "platform/gpio_forward.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/uart.h"
#include "platform/unix_socket.h"

namespace boardsim {

namespace {

// The report port and the module serial port; the single unit has only
// the module serial port.
constexpr const char* kReportPort = "/dev/ttyS1";

// The path needs room for its closing zero, so one exactly as long as sun_path is refused. errno
// is set by hand because fail() prints it.
bool addressOf(const std::string& path, sockaddr_un& sa) {
    sa = sockaddr_un{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// An empty Fd means failure, with errno left for the caller's fail().
plat::Fd bindSocket(const std::string& path, int type) {
    sockaddr_un sa;
    if (!addressOf(path, sa)) return plat::Fd();
    plat::Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fd;
    // A socket file left by an earlier run would make the bind fail, so it is removed first; that
    // there is none is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return plat::Fd();
    // Every socket of the board is the owner's alone: whoever may connect
    // can change the board, and the module endpoint carries identity writes.
    if (plat::bindOwnerOnly(fd.get(), sa) != 0) return plat::Fd();
    // Datagram sockets take no connections and are ready once bound.
    if (type == SOCK_SEQPACKET && ::listen(fd.get(), 16) != 0) return plat::Fd();
    return fd;
}

// Callers compare this before and after a request to learn whether the alarm line must move.
bool anyAlarm(const Board& b) {
    for (const Module& m : b.slots)
        if (m.plugged && m.alarmPending()) return true;
    return false;
}

// Makes each folder above the last part of the path: "/a/b/c" makes "/a" and "/a/b". Starting at 1
// skips the leading slash, and folders that exist already are accepted.
bool makeParent(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

Loop::Loop(Board& b) : b_(b), devices_(b.devices), serial_(b) {}

// A path enters paths_ once its socket or link exists, so a setUp that stopped halfway cleans up
// what it had made.
Loop::~Loop() {
    for (const std::string& p : paths_) ::unlink(p.c_str());
}

// The error text is taken before logging, which could change errno. The result is false so that
// callers can return the call itself.
bool Loop::fail(const char* what, const std::string& path) {
    const char* why = std::strerror(errno);
    plat::logMsg(LOG_ERR, "boardsim: %s %s: %s", what, path.c_str(), why);
    std::fprintf(stderr, "boardsim: %s %s: %s\n", what, path.c_str(), why);
    return false;
}

// Programs open boardPath under the root, which is a link to the far end of a pseudo-terminal; the
// board reads and writes the master end.
bool Loop::openTerminal(const char* boardPath) {
    Terminal t;
    t.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!t.master || ::grantpt(t.master.get()) != 0 || ::unlockpt(t.master.get()) != 0)
        return fail("cannot make a pseudo-terminal for", boardPath);
    char name[64];
    if (::ptsname_r(t.master.get(), name, sizeof name) != 0)
        return fail("no pseudo-terminal name for", boardPath);
    // The board holds the far end open too, so the master never sees a
    // hang-up between two users of the port.
    t.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!t.slave) return fail("cannot open", name);
    // Raw mode stops the terminal from echoing and translating. With echo on, bytes the board
    // writes to the master would come back to it as if a program had sent them.
    termios tio;
    if (::tcgetattr(t.slave.get(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(t.slave.get(), TCSANOW, &tio);
    }
    const std::string link = plat::rootPath(boardPath);
    if (!makeParent(link)) return fail("cannot make the folder of", link);
    // symlink does not replace an existing name, so the link of an earlier run has to go first.
    if (::unlink(link.c_str()) != 0 && errno != ENOENT) return fail("cannot replace", link);
    if (::symlink(name, link.c_str()) != 0) return fail("cannot link", link);
    paths_.push_back(link);
    // On a multi-slot chassis this port has no module behind it, and run() drops what is written
    // there.
    t.modulePort = b_.chassis->single && std::strcmp(boardPath, plat::kModulePortPath) == 0;
    terminals_.push_back(std::move(t));
    return true;
}

bool Loop::setUp() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // The signals must be blocked before they can be read from the descriptor; otherwise their
    // default action would end the process and the destructor would not remove the sockets and
    // links.
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return fail("cannot block", "signals");
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_) return fail("cannot watch", "signals");
    ::signal(SIGPIPE, SIG_IGN);

    // The single unit has no module bus, report port or front panel.
    const bool single = b_.chassis->single;
    if (!single) {
        const std::string busPath = plat::rootPath(plat::module_bus::kSockPath);
        if (!makeParent(busPath)) return fail("cannot make the folder of", busPath);
        bus_ = bindSocket(busPath, SOCK_SEQPACKET);
        if (!bus_) return fail("cannot serve the module bus at", busPath);
        paths_.push_back(busPath);
    }

    if (b_.chassis->peer) {
        const std::string peerPath = plat::rootPath(kEndpointPath);
        if (!makeParent(peerPath)) return fail("cannot make the folder of", peerPath);
        peer_ = bindSocket(peerPath, SOCK_DGRAM);
        if (!peer_) return fail("cannot bind", peerPath);
        paths_.push_back(peerPath);
    }
    // The report port is opened first so that it is terminals_[0]: run() recognises it by that
    // index.
    if (!single && !openTerminal(kReportPort)) return false;
    if (!openTerminal(plat::kModulePortPath)) return false;
    if (!devices_.setUp(paths_))
        return fail("cannot serve the clock devices under", plat::rootPath("/dev"));

    if (!single && !setUpPanel()) return false;

    // Last: a control socket that answers means the board is complete.
    const std::string ctlPath = plat::rootPath(kControlPath);
    control_ = bindSocket(ctlPath, SOCK_SEQPACKET);
    if (!control_) return fail("cannot serve control at", ctlPath);
    paths_.push_back(ctlPath);
    return true;
}

// The socket keeps message boundaries, so one receive is one whole request.
void Loop::serveBus(Client& c) {
    plat::module_bus::Request rq;
    ssize_t n = ::recv(c.fd.get(), &rq, sizeof rq, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n < (ssize_t)plat::module_bus::kRequestHeader) {
        c.fd.reset();  // closed, or not a bus request
        return;
    }
    plat::module_bus::Reply rp;
    // Taken before the transfer, because the transfer itself may reset alarms.
    const bool alarm = anyAlarm(b_);
    size_t len = busTransfer(b_, rq, size_t(n), rp);
    // The socket does not block, so a client that leaves its replies unread until the buffer is
    // full is dropped instead of holding up the board.
    if (::send(c.fd.get(), &rp, len, MSG_NOSIGNAL) != (ssize_t)len) c.fd.reset();
    if (anyAlarm(b_) != alarm) pinsChanged_ = true;  // an alarm reset frees the line
}

void Loop::serveControl(Client& c) {
    // One message is one command. What goes beyond kControlMax is cut off by the receive.
    std::string buf(kControlMax, '\0');
    ssize_t n = ::recv(c.fd.get(), buf.data(), buf.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        c.fd.reset();
        return;
    }
    bool changed = false;
    std::string answer = runCommand(b_, buf.substr(0, size_t(n)), &changed);
    // The pins are driven before the answer leaves, so a client that reads OK finds the lines
    // already set. Bus and peer requests leave this to the end of the round through pinsChanged_.
    if (changed && !pinsUpdate(b_)) answer = "ERR cannot drive the expander inputs";
    if (answer.size() > kControlMax) answer.resize(kControlMax);
    if (answer == "WAIT") {
        // Answered once the key script's reads have been made.
        waiting_.push_back(Client{std::move(c.fd), {}});
        // The stall clock starts now. It is shared, so a second waiting command restarts it for
        // the first one too.
        keyReads_ = panelKeyReads();
        keyReadMs_ = nowMs();
        return;
    }
    ::send(c.fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
}

// This is a stream socket, so bindSocket is not used. The mode is set between bind and listen:
// nobody can connect before listen, so the socket is the owner's alone from its first connection.
bool Loop::setUpPanel() {
    const std::string path = plat::rootPath(plat::gpio_forward::kSockPath);
    sockaddr_un sa;
    if (!addressOf(path, sa)) return fail("cannot serve line changes at", path);
    lines_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!lines_ || (::unlink(path.c_str()) != 0 && errno != ENOENT) ||
        ::bind(lines_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(lines_.get(), 4) != 0)
        return fail("cannot serve line changes at", path);
    paths_.push_back(path);
    return true;
}

// Reads until the socket is empty or closed. The stream may cut a record anywhere, so the rest
// stays in c.part for the next call.
void Loop::serveLines(Client& c) {
    uint8_t buf[16384];
    Bytes& part = c.part;
    for (;;) {
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            c.fd.reset();
            // The missing end of a cut record cannot come any more once the connection is closed.
            part.clear();
            return;
        }
        part.insert(part.end(), buf, buf + n);
        // Rounds down to whole records: with a record of 16 bytes, 40 buffered bytes hand on 32
        // and keep 8.
        const size_t whole = part.size() - part.size() % sizeof(plat::gpio_forward::Change);
        panelLineChanges(part.data(), whole);
        part.erase(part.begin(), part.begin() + long(whole));
    }
}

// Called in each round of run(), which wakes at least every 2 ms while somebody waits.
void Loop::answerWaiting() {
    if (waiting_.empty()) return;
    const char* answer = "OK";
    if (panelKeysBusy()) {
        const int64_t now = nowMs();
        // Each new read restarts the clock, so a long script may take its time as long as the keys
        // are being read. It is given up after kKeyStallMs without a read.
        if (const uint64_t reads = panelKeyReads(); reads != keyReads_) {
            keyReads_ = reads;
            keyReadMs_ = now;
        }
        if (now - keyReadMs_ < kKeyStallMs) return;
        // Nothing reads the keys: let them go rather than hold them for
        // whoever reads next.
        panelKeysCancel();
        answer = kKeysUnread;
    }
    // All waiting clients get the same answer, and clearing the list then closes their
    // connections.
    for (Client& c : waiting_) ::send(c.fd.get(), answer, std::strlen(answer), MSG_NOSIGNAL);
    waiting_.clear();
}

// Takes every datagram that is queued. Answers are not sent here but put in pending_ with the time
// they are due.
void Loop::servePeer() {
    for (;;) {
        // The extra bytes let a datagram that is too long show a length above kMsgFrameMax,
        // instead of being cut to what looks like a full frame.
        uint8_t buf[kMsgFrameMax + 64];
        Pending p;
        // recvfrom reads this as the size of the address buffer and overwrites it, so it is set
        // again for each datagram.
        p.toLen = sizeof p.to;
        ssize_t n = ::recvfrom(peer_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&p.to),
                               &p.toLen);
        if (n < 0) return;  // drained (EAGAIN) or nothing usable
        int slot = peerSlot(b_, buf, size_t(n));
        if (slot < 0) continue;  // no such slot: nobody answers
        const bool alarm = anyAlarm(b_);
        Answer a = answerFrame(b_, slot, buf, size_t(n), Form::Peer);
        if (anyAlarm(b_) != alarm) pinsChanged_ = true;
        if (!a.send) continue;
        p.bytes = std::move(a.bytes);
        // The delay counts from now and differs by module, so answers can fall due in another
        // order than the requests came.
        p.dueMs = nowMs() + a.delayMs;
        pending_.push_back(std::move(p));
    }
}

// The whole list is searched because it is in order of arrival, not of due time. One reading of
// the clock serves the full pass.
void Loop::sendDue() {
    int64_t now = nowMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->dueMs > now) {
            ++it;
            continue;
        }
        // A requester that has gone is no fault of the board's.
        ::sendto(peer_.get(), it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&it->to), it->toLen);
        // The answer is dropped whether or not it could be sent; there is no second try.
        it = pending_.erase(it);
    }
}

// Takes one connection per call. If more are queued, poll reports the listener again in the next
// round.
void Loop::accept(const plat::Fd& listener, std::vector<Client>& into) {
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) into.push_back(Client{plat::Fd(fd), {}});
}

int Loop::run() {
    for (;;) {
        // The list is rebuilt in each round, in a fixed order: four single descriptors, terminals
        // from index 4, bus clients, control clients, devices, the line listener and its clients.
        // The index marks below must follow this order.
        std::vector<pollfd> fds;
        fds.push_back({signals_.get(), POLLIN, 0});
        fds.push_back({bus_.get(), POLLIN, 0});
        fds.push_back({control_.get(), POLLIN, 0});
        // poll skips a negative descriptor, so the placeholder keeps the terminals at index 4 on a
        // chassis without a peer.
        fds.push_back({peer_ ? peer_.get() : -1, POLLIN, 0});
        for (const Terminal& t : terminals_) fds.push_back({t.master.get(), POLLIN, 0});
        const size_t busFirst = fds.size();
        for (const Client& c : busClients_) fds.push_back({c.fd.get(), POLLIN, 0});
        const size_t ctlFirst = fds.size();
        for (const Client& c : ctlClients_) fds.push_back({c.fd.get(), POLLIN, 0});
        const size_t devFirst = fds.size();
        devices_.addFds(fds);
        const size_t linesAt = fds.size();
        fds.push_back({lines_.get(), POLLIN, 0});
        for (const Client& c : lineClients_) fds.push_back({c.fd.get(), POLLIN, 0});

        // -1 waits without end; each kind of timed work can only shorten it.
        int timeout = -1;
        if (!waiting_.empty()) timeout = 2;  // a key script: look at its reads again
        if (!pending_.empty()) {
            int64_t due = pending_.front().dueMs;
            for (const Pending& p : pending_) due = std::min(due, p.dueMs);
            // A time already past must become 0, since a negative timeout would wait forever. With
            // 30 ms left and a key script waiting, the result is 2.
            timeout = int(std::max<int64_t>(0, due - nowMs()));
            if (!waiting_.empty()) timeout = std::min(timeout, 2);
        }
        // A negative time means the serial module has nothing to send.
        if (int64_t due = serial_.nextDueMs(); due >= 0) {
            int left = int(std::max<int64_t>(0, due - nowMs()));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        // An interrupted poll falls through: its results are not looked at, but the timed work
        // below is still done.
        if (n < 0 && errno != EINTR) {
            plat::logMsg(LOG_ERR, "boardsim: poll: %s", std::strerror(errno));
            return 1;
        }
        if (n > 0) {
            // The signal need not be read, as the loop ends here; the destructor then removes the
            // sockets and links.
            if (fds[0].revents) return 0;  // asked to stop
            if (fds[1].revents & POLLIN) accept(bus_, busClients_);
            if (fds[2].revents & POLLIN) accept(control_, ctlClients_);
            if (fds[3].revents & POLLIN) servePeer();
            for (size_t i = 0; i < terminals_.size(); ++i)
                if (fds[4 + i].revents & POLLIN) {
                    // What the programs write to the ports is taken: the
                    // single unit's module answers it, else it is dropped
                    // (the report port's frames are decoded first).
                    char sink[512];
                    const Terminal& t = terminals_[i];
                    // The master does not block, so the inner loop ends when the port is empty.
                    for (ssize_t r; (r = ::read(t.master.get(), sink, sizeof sink)) > 0;) {
                        auto* bytes = reinterpret_cast<uint8_t*>(sink);
                        if (t.modulePort)
                            serial_.received(bytes, size_t(r), nowMs());
                        else if (i == 0 && !b_.chassis->single)
                            panelReportBytes(bytes, size_t(r));
                    }
                }
            // Clients accepted above are in the vector but have no entry in fds. With two clients
            // polled and a third just accepted, busFirst + 2 equals ctlFirst and the loop stops.
            // Any event counts, not just POLLIN, so that a hang-up reaches the receive that closes
            // the client.
            for (size_t i = 0; i < busClients_.size() && busFirst + i < ctlFirst; ++i)
                if (fds[busFirst + i].revents) serveBus(busClients_[i]);
            for (size_t i = 0; i < ctlClients_.size() && ctlFirst + i < devFirst; ++i)
                if (fds[ctlFirst + i].revents) serveControl(ctlClients_[i]);
            if (fds[linesAt].revents & POLLIN) accept(lines_, lineClients_);
            for (size_t i = 0; i < lineClients_.size() && linesAt + 1 + i < fds.size(); ++i)
                if (fds[linesAt + 1 + i].revents) serveLines(lineClients_[i]);
            // Closed clients are removed after the loops, because until then the position in the
            // vector must match the position in fds.
            std::erase_if(lineClients_, [](const Client& c) { return !c.fd; });
            std::erase_if(busClients_, [](const Client& c) { return !c.fd; });
            std::erase_if(ctlClients_, [](const Client& c) { return !c.fd; });
        }
        // The devices get their own slice of fds, or none after a timeout or interruption, when
        // there are no events to look at.
        devices_.serve(n > 0 ? &fds[devFirst] : nullptr, n > 0 ? linesAt - devFirst : 0);
        sendDue();
        // This comes after the ports were read, so an answer that is due at once leaves in the
        // same round.
        for (const Terminal& t : terminals_)
            if (t.modulePort) serial_.writeDue(t.master.get(), nowMs());
        panelTakeOutputs();
        answerWaiting();
        // Several alarm changes in one round lead to a single update. The flag is cleared first,
        // so a failure is logged once and not repeated in each round.
        if (pinsChanged_) {
            pinsChanged_ = false;
            if (!pinsUpdate(b_))
                plat::logMsg(LOG_ERR, "boardsim: cannot drive the expander inputs: %s",
                             std::strerror(errno));
        }
    }
}

}  // namespace boardsim
