// The peer of a loopback connection: the kernel's socket lookup (or its
// socket table) for its uid and inode, the process table for the standard
// input of its holder and how it was opened.
#include "platform/tcp_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/chassis_members.h"
#include "platform/console.h"
#include "platform/ipc_access.h"

namespace {

// Only a live end of the connection: established, or half-closed by the
// peer (FIN_WAIT1/2) with its socket still open. A closed one (TIME_WAIT,
// or an end its process closed, orphaned with inode 0) shows uid 0
// whoever made it.
bool liveEnd(unsigned long state, unsigned long inode) {
    return (state == 1 || state == 4 || state == 5) && inode != 0;
}

// One end of a connection as a kernel socket table gives it.
struct TableEnd {
    unsigned long state = 0;
    long uid = -1;
    unsigned long inode = 0;
};

bool liveTableEnd(const TableEnd& t) {
    return liveEnd(t.state, t.inode);
}

// The first end from fromAddr:fromPort to toAddr:toPort that wanted takes.
std::optional<TableEnd> tableEnd(const char* table, uint32_t fromAddr, uint16_t fromPort,
                                 uint32_t toAddr, uint16_t toPort,
                                 bool (*wanted)(const TableEnd&)) {
    // The kernel prints an address as the 32-bit word it stores (network
    // order read as a native integer) and a port in host order.
    char local[16], remote[16];
    std::snprintf(local, sizeof local, "%08X:%04X", fromAddr, fromPort);
    std::snprintf(remote, sizeof remote, "%08X:%04X", toAddr, toPort);
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, loc, rem, st, queues, timer, retr;
        long uid = -1, timeout = 0;
        unsigned long inode = 0;
        if (!(f >> sl >> loc >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> inode))
            continue;
        if (loc != local || rem != remote) continue;
        const TableEnd e{std::strtoul(st.c_str(), nullptr, 16), uid, inode};
        if (wanted(e)) return e;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TcpPeer> tcpPeerEntry(const char* table, uint32_t peerAddr, uint16_t peerPort,
                                    uint32_t ownAddr, uint16_t ownPort) {
    auto e = tableEnd(table, peerAddr, peerPort, ownAddr, ownPort, liveTableEnd);
    if (e) return TcpPeer{e->uid, e->inode};
    return std::nullopt;
}

long tcpPeerUid(const char* table, uint32_t peerAddr, uint16_t peerPort, uint32_t ownAddr,
                uint16_t ownPort) {
    auto e = tcpPeerEntry(table, peerAddr, peerPort, ownAddr, ownPort);
    return e ? e->uid : -1;
}

namespace {

enum class Lookup { Found, None, Unavailable };

// A socket as the kernel's lookup gives it.
struct DiagSocket {
    unsigned state = 0;
    long uid = -1;
    unsigned long inode = 0;
};

// The process's one socket of the kernel's socket lookup (sock_diag), made
// at the first lookup and kept: a refused connection then costs one
// exchange with the kernel, less than what its maker spends on it. The
// lock keeps each exchange whole (the kernel answers before the send
// returns: nothing is waited for under it).
std::mutex gDiagMutex;
int gDiagFd = -1;
uint32_t gDiagSeq = 0;

// The kernel's own lookup of the socket whose local end is from and remote
// end to: one hash lookup, where reading the socket table walks every
// socket of the namespace, a table that a flood of connections lengthens
// by every one of them still in TIME_WAIT.
Lookup diagLookup(const sockaddr_in& from, const sockaddr_in& to, DiagSocket* out) {
    std::lock_guard<std::mutex> lock(gDiagMutex);
    if (gDiagFd < 0) gDiagFd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (gDiagFd < 0) return Lookup::Unavailable;
    struct {
        nlmsghdr h;
        inet_diag_req_v2 r;
    } req{};
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.h.nlmsg_seq = ++gDiagSeq;
    req.r.sdiag_family = AF_INET;
    req.r.sdiag_protocol = IPPROTO_TCP;
    req.r.idiag_states = ~0u;
    req.r.id.idiag_sport = from.sin_port;
    req.r.id.idiag_dport = to.sin_port;
    req.r.id.idiag_src[0] = from.sin_addr.s_addr;
    req.r.id.idiag_dst[0] = to.sin_addr.s_addr;
    req.r.id.idiag_cookie[0] = req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(gDiagFd, &req, sizeof req, 0) != ssize_t(sizeof req)) return Lookup::Unavailable;
    alignas(nlmsghdr) char buf[1024];
    for (;;) {
        ssize_t n = ::recv(gDiagFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < ssize_t(sizeof(nlmsghdr))) return Lookup::Unavailable;
        auto* h = reinterpret_cast<nlmsghdr*>(buf);
        if (!NLMSG_OK(h, size_t(n))) return Lookup::Unavailable;
        if (h->nlmsg_seq != req.h.nlmsg_seq) continue;  // left by an exchange cut short
        if (h->nlmsg_type == NLMSG_ERROR) {
            // ENOENT is also the answer of a kernel without the lookup:
            // the caller tells the two apart by a socket that exists.
            auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
            return h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == -ENOENT
                       ? Lookup::None
                       : Lookup::Unavailable;
        }
        auto* m = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof *m))
            return Lookup::Unavailable;
        // Only the socket of exactly these ends, not a listener on the
        // port, which the kernel's lookup falls back to.
        if (m->idiag_family != AF_INET || m->id.idiag_sport != from.sin_port ||
            m->id.idiag_dport != to.sin_port || m->id.idiag_src[0] != from.sin_addr.s_addr ||
            m->id.idiag_dst[0] != to.sin_addr.s_addr)
            return Lookup::None;
        *out = DiagSocket{m->idiag_state, long(m->idiag_uid), m->idiag_inode};
        return Lookup::Found;
    }
}

// Whether the kernel has the lookup: known from the first connection whose
// own end it finds, or does not find while that end is still there (not
// closed by a reset, which takes it out of the kernel's tables).
enum class DiagKnown { NotYet, Yes, No };
std::atomic<DiagKnown> gDiagKnown{DiagKnown::NotYet};

bool diagAvailable(int connFd, const sockaddr_in& own, const sockaddr_in& peer) {
    DiagKnown k = gDiagKnown.load();
    if (k != DiagKnown::NotYet) return k == DiagKnown::Yes;
    DiagSocket self;
    switch (diagLookup(own, peer, &self)) {
        case Lookup::Found:
            gDiagKnown = DiagKnown::Yes;
            return true;
        case Lookup::None: {
            tcp_info info{};
            socklen_t len = sizeof info;
            if (::getsockopt(connFd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
                info.tcpi_state != TCP_CLOSE)
                gDiagKnown = DiagKnown::No;
            return false;
        }
        case Lookup::Unavailable:
            return false;  // a passing failure: asked again next time
    }
    return false;
}

// The other end of a connection this process holds on loopback, the one
// that wanted takes: the kernel's lookup, where it has one; else the
// kernel's socket table of this network namespace, as it is (not under
// the root).
std::optional<TableEnd> otherEnd(int connFd, bool (*wanted)(const TableEnd&)) {
    sockaddr_in other{}, own{};
    socklen_t pl = sizeof other, ol = sizeof own;
    if (::getpeername(connFd, reinterpret_cast<sockaddr*>(&other), &pl) != 0 ||
        ::getsockname(connFd, reinterpret_cast<sockaddr*>(&own), &ol) != 0 ||
        other.sin_family != AF_INET)
        return std::nullopt;
    DiagSocket p;
    if (diagAvailable(connFd, own, other)) {
        switch (diagLookup(other, own, &p)) {
            case Lookup::Found: {
                const TableEnd e{p.state, p.uid, p.inode};
                if (wanted(e)) return e;
                return std::nullopt;
            }
            case Lookup::None:
                return std::nullopt;
            case Lookup::Unavailable:
                break;
        }
    }
    return tableEnd("/proc/net/tcp", other.sin_addr.s_addr, ntohs(other.sin_port),
                    own.sin_addr.s_addr, ntohs(own.sin_port), wanted);
}

// The server's end is established from the handshake on, with no socket
// file (inode 0) until its listener accepts it: its uid is the listener's
// all the same.
bool establishedEnd(const TableEnd& t) {
    return t.state == TCP_ESTABLISHED;
}

}  // namespace

std::optional<TcpPeer> loopbackPeer(int connFd) {
    auto e = otherEnd(connFd, liveTableEnd);
    if (e) return TcpPeer{e->uid, e->inode};
    return std::nullopt;
}

long loopbackPeerUid(int connFd) {
    auto p = loopbackPeer(connFd);
    return p ? p->uid : -1;
}

long loopbackServerUid(int connFd) {
    auto e = otherEnd(connFd, establishedEnd);
    return e ? e->uid : -1;
}

bool loopbackServerOwned(int connFd) {
    const long uid = loopbackServerUid(connFd);
    return uid >= 0 && plat::chassisOwned(uid_t(uid), uid_t(uid));
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

std::string linkOf(const std::string& path) {
    char target[256];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "";
}

bool numeric(const char* name) {
    if (!*name) return false;
    for (; *name; name++)
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    return true;
}

bool holds(const std::string& fdDir, const std::string& socketLink) {
    Dir d(::opendir(fdDir.c_str()));
    if (!d) return false;
    while (dirent* e = ::readdir(d.get()))
        if (numeric(e->d_name) && linkOf(fdDir + "/" + e->d_name) == socketLink) return true;
    return false;
}

// What the kernel tells of a process's open descriptor (its fdinfo file):
// the open flags, and the inode and mount of the open file (none where
// the kernel does not tell them).
struct FdInfo {
    long flags = -1;
    std::optional<unsigned long long> ino, mntId;
};

FdInfo fdInfo(const std::string& path) {
    FdInfo info;
    std::ifstream in(path);
    std::string key;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        unsigned long long n = 0;
        if (!(f >> key)) continue;
        if (key == "flags:" && (f >> std::oct >> n)) info.flags = long(n);
        if (key == "ino:" && (f >> std::dec >> n)) info.ino = n;
        if (key == "mnt_id:" && (f >> std::dec >> n)) info.mntId = n;
    }
    return info;
}

// The standard input of the process is the console, opened for reading:
// statx follows the descriptor to the open file, whatever path it was
// opened by, and its flags tell a read from an O_PATH descriptor, which any
// process can make of a device it may not open. Both tell of the same open
// file where the kernel gives its inode and mount in both (a descriptor
// changed between the two reads is none). Under a root the process must
// also be of the console's session: another process that opens the same
// terminal is not on the console.
bool consoleInput(const std::string& procDir, const char* pid, const plat::Console& console) {
    const std::string pidDir = procDir + "/" + pid;
    struct statx sx;
    if (::statx(AT_FDCWD, (pidDir + "/fd/0").c_str(), 0, STATX_TYPE | STATX_INO | STATX_MNT_ID,
                &sx) != 0 ||
        !S_ISCHR(sx.stx_mode) ||
        !plat::consoleFile(console, makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino,
                           makedev(sx.stx_rdev_major, sx.stx_rdev_minor)))
        return false;
    const FdInfo info = fdInfo(pidDir + "/fdinfo/0");
    if (info.flags < 0 || (info.flags & O_PATH) || (info.flags & O_ACCMODE) == O_WRONLY)
        return false;
    if (info.ino && (!(sx.stx_mask & STATX_INO) || *info.ino != sx.stx_ino)) return false;
    if (info.mntId && (sx.stx_mask & STATX_MNT_ID) && *info.mntId != sx.stx_mnt_id) return false;
    if (!console.session) return true;
    plat::MemberQuery q;
    q.procDir = procDir;
    plat::ProcEntry e;
    return plat::readProcEntry(q, pid_t(std::strtol(pid, nullptr, 10)), e) &&
           e.session == console.session;
}

}  // namespace

bool socketOnConsole(unsigned long inode, const char* procDir) {
    return socketOnConsole(inode, procDir, plat::console());
}

bool socketOnConsole(unsigned long inode, const char* procDir,
                     const std::optional<plat::Console>& console) {
    if (inode == 0 || !procDir || !console) return false;
    const std::string socketLink = "socket:[" + std::to_string(inode) + "]";
    Dir d(::opendir(procDir));
    if (!d) return false;
    while (dirent* e = ::readdir(d.get())) {
        if (!numeric(e->d_name)) continue;
        const std::string pidDir = std::string(procDir) + "/" + e->d_name;
        if (holds(pidDir + "/fd", socketLink)) return consoleInput(procDir, e->d_name, *console);
    }
    return false;
}
