// The process at the other end of an accepted loopback TCP connection, as
// the kernel tells it: the uid that owns the peer's socket, and whether a
// process holding that socket has the console as its standard input. The
// request servers of the web server (port 4000) and of the privileged
// command service (port 4001) decide from it whom they serve.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/console.h"

// The peer's socket: its owner's uid and its inode number.
struct TcpPeer {
    long uid = -1;
    unsigned long inode = 0;
};

// The entry that a kernel socket table (the text of /proc/net/tcp) gives
// the live end of the connection from peerAddr:peerPort to ownAddr:ownPort
// (addresses as stored in sin_addr, ports in host order): established or
// half-closed by the peer, with its socket still open (inode not 0).
// Nothing when it holds none: an end that its process closed is orphaned
// and shows uid 0 whoever made it.
std::optional<TcpPeer> tcpPeerEntry(const char* table, uint32_t peerAddr, uint16_t peerPort,
                                    uint32_t ownAddr, uint16_t ownPort);
// The uid of that entry, or -1.
long tcpPeerUid(const char* table, uint32_t peerAddr, uint16_t peerPort, uint32_t ownAddr,
                uint16_t ownPort);

// The peer of an accepted IPv4 connection: the live end of the connection
// by the kernel's lookup of that one socket (sock_diag) or, in a kernel
// without it, by this network namespace's socket table (the same rule as
// tcpPeerEntry); nothing when it cannot be told.
std::optional<TcpPeer> loopbackPeer(int connFd);
// Its uid, or -1 when it cannot be told.
long loopbackPeerUid(int connFd);

// The uid of the server's end of a connection this process made to a
// loopback port: the listener's uid, as the kernel tells it from the
// handshake on, before its process has accepted the connection as after;
// -1 when it cannot be told. A client of a chassis port asks it before it
// sends anything: any local uid may bind a free port above 1023 first.
long loopbackServerUid(int connFd);
// True when that uid is the chassis' own (root or this process's effective
// uid, as chassisOwned tells): the check a client of a chassis port makes.
bool loopbackServerOwned(int connFd);

// True when a process of the process table procDir holds the socket of
// this inode and has as standard input the console opened for reading (a
// craft session on the console): the console's file, not the name it was
// opened by, counts (under a root the terminal file itself, in its devpts
// instance, and only in a process of the console's session), and a
// descriptor that only names the device (O_PATH, which needs no right on
// it) or only writes it is none. False when none does, it cannot be told,
// or there is no console (plat::console).
bool socketOnConsole(unsigned long inode, const char* procDir = "/proc");
// The same with the console given (none: false).
bool socketOnConsole(unsigned long inode, const char* procDir,
                     const std::optional<plat::Console>& console);
