// The network interfaces, the host name and the kernel's network files as
// the system's programs reach them.
//
// On the board these are the real calls (getifaddrs, the interface
// requests, sethostname). Under a root nothing reaches the host's network:
// each interface is a state file "/sim/net/<name>" of the root (plus the
// loopback, always up), the route table and command line are the files
// "/proc/net/route" and "/proc/cmdline" of the root, and the host name is
// "/proc/sys/kernel/hostname" of the root. The busybox stand-in changes the
// same files. In a build without the board back ends and without a root,
// every call fails (ENODEV) with one log line.
#pragma once

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <vector>

namespace plat {

inline constexpr const char* kSimNetDir = "/sim/net";  // one state file per interface
inline constexpr const char* kRouteFile = "/proc/net/route";
inline constexpr const char* kCmdlineFile = "/proc/cmdline";
inline constexpr const char* kHostnameFile = "/proc/sys/kernel/hostname";

// The list of interface addresses in the system's order (as Linux gives
// it: a link-level entry of every interface, then the IPv4 entries); 0, or
// -1 with errno. Released with freeIfAddrs.
int getIfAddrs(ifaddrs** list);
void freeIfAddrs(ifaddrs* list);

// SIOCGIFFLAGS, SIOCSIFFLAGS or SIOCGIFHWADDR on an IPv4 datagram socket;
// 0, or -1 with errno (ENODEV for an interface the system lacks, EINVAL for
// another request under a root).
int ifRequest(int fd, unsigned long request, ifreq* ifr);

// Sets the system's host name to the first len characters of name; 0, or
// -1 with errno.
int setHostName(const char* name, size_t len);

// One simulated interface: the fields of its state file.
struct SimIf {
    std::string address;  // IPv4 dotted text, "" while unconfigured
    std::string netmask;
    std::string broadcast;
    std::string hwaddr;  // "xx:xx:xx:xx:xx:xx"
    bool up = false;
};
// Reads and writes the state file of an interface (a board path under the
// root); false when it is missing or cannot be written.
bool readSimIf(const std::string& name, SimIf& out);
bool writeSimIf(const std::string& name, const SimIf& in);
// The simulated interfaces in the system's order (the loopback first).
std::vector<std::string> simIfNames();

}  // namespace plat
