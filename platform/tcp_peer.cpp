// The peer of a loopback connection: the kernel's socket table for its
// uid and inode, the process table for the standard input of its holder.
#include "platform/tcp_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/console.h"

std::optional<TcpPeer> tcpPeerEntry(const char* table, uint32_t peerAddr, uint16_t peerPort,
                                    uint32_t ownAddr, uint16_t ownPort) {
    // The kernel prints an address as the 32-bit word it stores (network
    // order read as a native integer) and a port in host order.
    char local[16], remote[16];
    std::snprintf(local, sizeof local, "%08X:%04X", peerAddr, peerPort);
    std::snprintf(remote, sizeof remote, "%08X:%04X", ownAddr, ownPort);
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
        // Only a live end of the connection: established, or half-closed
        // by the peer (FIN_WAIT1/2) with its socket still open. A closed
        // one (TIME_WAIT, or an end its process closed, orphaned with
        // inode 0) shows uid 0 whoever made it.
        bool live = st == "01" || st == "04" || st == "05";
        if (live && inode != 0) return TcpPeer{uid, inode};
    }
    return std::nullopt;
}

long tcpPeerUid(const char* table, uint32_t peerAddr, uint16_t peerPort, uint32_t ownAddr,
                uint16_t ownPort) {
    auto e = tcpPeerEntry(table, peerAddr, peerPort, ownAddr, ownPort);
    return e ? e->uid : -1;
}

std::optional<TcpPeer> loopbackPeer(int connFd) {
    sockaddr_in peer{}, own{};
    socklen_t pl = sizeof peer, ol = sizeof own;
    if (::getpeername(connFd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
        ::getsockname(connFd, reinterpret_cast<sockaddr*>(&own), &ol) != 0 ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    // The kernel's socket table of this network namespace, as it is (not
    // under the root).
    return tcpPeerEntry("/proc/net/tcp", peer.sin_addr.s_addr, ntohs(peer.sin_port),
                        own.sin_addr.s_addr, ntohs(own.sin_port));
}

long loopbackPeerUid(int connFd) {
    auto p = loopbackPeer(connFd);
    return p ? p->uid : -1;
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

// The standard input of the process is the console device (stat follows
// the descriptor to the open file, whatever path it was opened by).
bool consoleInput(const std::string& fdDir, dev_t console) {
    struct stat st;
    return ::stat((fdDir + "/0").c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == console;
}

}  // namespace

bool socketOnConsole(unsigned long inode, const char* procDir) {
    return socketOnConsole(inode, procDir, plat::consoleDevice());
}

bool socketOnConsole(unsigned long inode, const char* procDir, std::optional<dev_t> console) {
    if (inode == 0 || !procDir || !console) return false;
    const std::string socketLink = "socket:[" + std::to_string(inode) + "]";
    Dir d(::opendir(procDir));
    if (!d) return false;
    while (dirent* e = ::readdir(d.get())) {
        if (!numeric(e->d_name)) continue;
        std::string fdDir = std::string(procDir) + "/" + e->d_name + "/fd";
        if (holds(fdDir, socketLink)) return consoleInput(fdDir, *console);
    }
    return false;
}
