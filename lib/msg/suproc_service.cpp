// The privileged command service's connections: the listener, the peer
// check at accept, and every admitted connection served from one poll set,
// each with its own deadline, so that a peer that sends nothing delays no
// other peer's line. The backlog is emptied again after every command run,
// before its reply: connections a flood made meanwhile are refused then, so
// the client's next line finds room.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "msg/suproc.h"
#include "platform/bounded_log.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/tcp_peer.h"

namespace {

// One admitted connection: receiving its line, then draining after the
// reply until the client closes.
struct Conn {
    plat::Fd fd;
    SuprocPeer peer;
    long uid = -1;
    int64_t deadline = 0;
    bool draining = false;
    size_t got = 0;
    char inbuf[kSuprocBufSize] = {};
};

// The listener and the connections of the service thread; none for a
// connection served on its own (suprocServe).
struct Service {
    plat::Fd listener;
    std::array<Conn, kSuprocConnections> conns;
};

void drainBacklog(Service& s);

void sendReply(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // The reply is short and the socket's buffer empty: it never
        // waits, and a client that reads nothing holds no one up.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client has gone: the reply is dropped
        done += size_t(n);
    }
}

void release(Conn& c) {
    explicit_bzero(c.inbuf, sizeof c.inbuf);
    c.got = 0;
    c.draining = false;
    c.fd.reset();
}

// Runs what was received and replies; then lets the client read the reply
// and close first, so that bytes it sent beyond the line do not turn the
// close into a reset.
void answer(Conn& c, Service* s) {
    c.inbuf[c.got] = '\0';
    const std::string reply = suprocRun(c.inbuf, c.peer);
    if (s) drainBacklog(*s);
    sendReply(c.fd.get(), reply);
    explicit_bzero(c.inbuf, sizeof c.inbuf);
    ::shutdown(c.fd.get(), SHUT_WR);
    c.draining = true;
    c.deadline = plat::monotonicMs() + kSuprocRecvTimeoutMs;
}

// Takes what has come, without waiting. The line ends at a zero byte, a
// full buffer or the end of the stream; at the deadline (last) it is
// served as it came (nothing: "Empty command"). A drain reads and drops.
void receive(Conn& c, bool last, Service* s) {
    for (;;) {
        if (c.draining) {
            // One read a wake: a client that keeps sending holds no one up.
            char sink[256];
            ssize_t n = last ? 0 : ::recv(c.fd.get(), sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) release(c);
            return;
        }
        const size_t room = sizeof c.inbuf - 1 - c.got;
        ssize_t n = ::recv(c.fd.get(), c.inbuf + c.got, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (last) answer(c, s);
            return;
        }
        if (n < 0) {
            release(c);  // a receive error: closed without a reply
            return;
        }
        const bool ended = n == 0 || std::memchr(c.inbuf + c.got, '\0', size_t(n));
        c.got += size_t(n);
        if (ended || c.got == sizeof c.inbuf - 1) {
            answer(c, s);
            return;
        }
    }
}

int waitFor(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - plat::monotonicMs();
    return left <= 0 ? 0 : int(left);
}

plat::Fd listenLoopback() {
    // Not blocking: a connection that poll announced may be gone by the
    // accept, which must not then wait for the next one.
    plat::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) plat::fatalx("privileged command service: socket: %s", std::strerror(errno));
    // A restarted server binds again at once, whatever connections of the
    // previous one still linger.
    int one = 1;
    if (::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        plat::fatalx("privileged command service: setsockopt: %s", std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kSuprocPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), kSuprocBacklog) != 0)
        plat::fatalx("privileged command service: bind/listen 127.0.0.1:%d: %s", kSuprocPort,
                     std::strerror(errno));
    return listener;
}

// The slots that uid holds.
size_t heldBy(const Service& s, long uid) {
    size_t n = 0;
    for (const Conn& c : s.conns)
        if (c.fd && c.uid == uid) n++;
    return n;
}

// Takes one connection of the backlog, into the free slot when its peer
// is admitted; false when there was none to take. The peer is told by the
// kernel (platform/tcp_peer.h) before anything is read: only the live
// socket of the superuser or of a craft session counts (a closed one shows
// uid 0 whoever made it); any other is closed on without a reply, and so
// is one of an account that holds its share of the slots already.
bool admit(Service& s, Conn& slot) {
    const int listener = s.listener.get();
    plat::Fd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) return true;
        // Out of descriptors or memory: try again a little later.
        if (errno != EAGAIN) plat::sleepMs(10);
        return false;
    }
    auto peer = loopbackPeer(fd.get());
    long uid = peer ? peer->uid : -1;
    if (!suprocPeerAllowed(uid)) {
        // A peer may make connections as fast as it likes: their lines are
        // bounded.
        static plat::BoundedLog refusals;
        refusals.log(LOG_WARNING, "privileged command service: peer uid %ld refused", uid);
        return true;
    }
    if (uid != 0 && heldBy(s, uid) >= kSuprocAccountConnections) {
        static plat::BoundedLog overShare;
        overShare.log(LOG_WARNING, "privileged command service: peer uid %ld holds its share", uid);
        return true;
    }
    slot.peer = suprocPeerOf(uid, peer->inode);
    slot.uid = uid;
    slot.fd = std::move(fd);
    slot.deadline = plat::monotonicMs() + kSuprocRecvTimeoutMs;
    return true;
}

Conn* freeSlot(Service& s) {
    for (Conn& c : s.conns)
        if (!c.fd) return &c;
    return nullptr;
}

// Takes what waits in the backlog, at most a backlog's worth, while a
// slot is free: refused peers cost a lookup each, far less than what their
// connection cost to make, so the backlog empties faster than one peer
// fills it.
void drainBacklog(Service& s) {
    for (int i = 0; i < kSuprocBacklog; i++) {
        Conn* free = freeSlot(s);
        if (!free || !admit(s, *free)) return;
    }
}

}  // namespace

void suprocServe(int connFd, const SuprocPeer& peer) {
    Conn c;
    c.fd.reset(connFd);
    c.peer = peer;
    c.deadline = plat::monotonicMs() + kSuprocRecvTimeoutMs;
    while (c.fd) {
        pollfd p{c.fd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, waitFor(c.deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
            release(c);
        else
            receive(c, r == 0, nullptr);
    }
}

namespace {

// The listener of suproc_listen, or of the loop's start without it.
plat::Fd& serviceListener() {
    static plat::Fd listener = listenLoopback();
    return listener;
}

}  // namespace

void suproc_listen() {
    serviceListener();
}

void suproc_thread() {
    Service s{std::move(serviceListener()), {}};
    for (;;) {
        std::array<pollfd, kSuprocConnections + 1> fds{};
        std::array<Conn*, kSuprocConnections + 1> of{};
        size_t n = 0;
        int64_t soonest = -1;
        for (Conn& c : s.conns) {
            if (!c.fd) continue;
            fds[n] = {c.fd.get(), POLLIN, 0};
            of[n++] = &c;
            if (soonest < 0 || c.deadline < soonest) soonest = c.deadline;
        }
        // With every slot taken new connections wait in the backlog until
        // one is done (each within its deadline).
        if (n < kSuprocConnections) fds[n++] = {s.listener.get(), POLLIN, 0};
        int r = ::poll(fds.data(), nfds_t(n), waitFor(soonest));
        if (r < 0 && errno != EINTR) plat::sleepMs(10);
        for (size_t i = 0; r > 0 && i < n; i++) {
            if (!fds[i].revents) continue;
            if (of[i])
                receive(*of[i], false, &s);
            else
                drainBacklog(s);
        }
        const int64_t now = plat::monotonicMs();
        for (Conn& c : s.conns)
            if (c.fd && c.deadline <= now) receive(c, true, &s);
    }
}
