// Network settings: busybox commands for addresses and routes, interface
// requests for flags and the hardware address, the kernel's route table and
// command line, all through the platform layer.
#include "device/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/cmdrun.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/netif.h"
#include "platform/root.h"

// The socket the interface requests go through, -1 while closed. ensureSocket opens it,
// network_exit closes it, and readFlags and hardwareAddress use it as it stands, so their callers
// open it first.
int ipsockfd = -1;

namespace {

constexpr int kCmdLine = 80;  // each command line fits 80 bytes
constexpr int kReapplyAttempts = 5;
constexpr size_t kCmdlineRead = 199;
constexpr size_t kNetField = 50;
constexpr size_t kHostnameMax = 20;
constexpr const char* kNfsRoot = "root=/dev/nfs";

using IfName = char[IFNAMSIZ];

// The interface address list, released on every path.
struct IfList {
    ifaddrs* head = nullptr;
    bool ok = false;
    // Callers test ok before they walk head; a failed listing is not an empty one.
    IfList() { ok = plat::getIfAddrs(&head) == 0; }
    ~IfList() { plat::freeIfAddrs(head); }
    IfList(const IfList&) = delete;
    IfList& operator=(const IfList&) = delete;
};

int run(const char* line) {
    return exec_sh_command(line, kCmdLine, 1) == 0 ? 0 : -1;
}

// An interface without an address is listed with a null ifa_addr, so the pointer is tested before
// the family.
bool isIpv4(const ifaddrs* e) {
    return e->ifa_addr && e->ifa_addr->sa_family == AF_INET;
}

// A null address leaves out untouched; otherwise out needs 16 bytes.
void dotted(const sockaddr* sa, char* out) {
    if (!sa) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, out, INET_ADDRSTRLEN);
}

// The flags of an interface by name; false when they cannot be read.
bool readFlags(const char* name, short& flags) {
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
    if (plat::ifRequest(ipsockfd, SIOCGIFFLAGS, &ifr) != 0) return false;
    flags = ifr.ifr_flags;
    return true;
}

// out needs 18 bytes, 17 characters and the zero. It stays untouched when the request fails.
void hardwareAddress(const char* name, char* out) {
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
    if (plat::ifRequest(ipsockfd, SIOCGIFHWADDR, &ifr) != 0) return;
    const auto* hw = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
    std::sprintf(out, "%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", hw[0], hw[1], hw[2], hw[3], hw[4],
                 hw[5]);
}

// The stored field as a text of at most 49 characters.
const char* field(const char (&f)[kNetField]) {
    // One buffer serves all calls: the next call overwrites the text, so callers copy it out
    // before they ask for another field. The buffer is not guarded against other threads.
    static char copy[kNetField];
    std::memcpy(copy, f, kNetField);
    copy[kNetField - 1] = '\0';
    return copy;
}

void storeField(char (&f)[kNetField], const char* text) {
    // Clearing first leaves no tail of a longer old value in the record. It also means text must
    // not point into f itself.
    std::memset(f, 0, kNetField);
    std::snprintf(f, kNetField, "%s", text);
}

bool ensureSocket() {
    if (ipsockfd >= 0) return true;
    ipsockfd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return ipsockfd >= 0;
}

}  // namespace

bool ipv4Canonical(const char* text, char (*out)[INET_ADDRSTRLEN]) {
    if (!text || !*text) return false;
    // inet_aton stops at a blank and takes the rest for nothing: the whole
    // text must be the address, or a stored "10.0.0.1 down" would add words
    // to a root command line.
    for (const char* s = text; *s; s++)
        if (static_cast<unsigned char>(*s) <= ' ' || static_cast<unsigned char>(*s) >= 0x7f)
            return false;
    in_addr addr;
    if (inet_aton(text, &addr) == 0) return false;
    if (out) inet_ntop(AF_INET, &addr, *out, INET_ADDRSTRLEN);
    return true;
}

// Matches without regard to case but returns the system's own spelling. doIfconfig and doRouteAdd
// put this name, not the caller's text, into their command lines.
bool interfaceListName(const char* name, char (*out)[IFNAMSIZ]) {
    if (!name || !*name) return false;
    IfList list;
    if (!list.ok) return false;
    for (const ifaddrs* e = list.head; e; e = e->ifa_next) {
        if (strcasecmp(e->ifa_name, name) != 0) continue;
        std::snprintf(*out, IFNAMSIZ, "%s", e->ifa_name);
        return true;
    }
    return false;
}

int is_rootfs_NFS() {
    plat::Fd fd(::open(plat::rootPath(plat::kCmdlineFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char text[kCmdlineRead + 1];
    ssize_t n = ::read(fd.get(), text, kCmdlineRead);
    if (n <= 0) return 0;
    text[n] = '\0';
    // Exactly the bytes read: a zero byte inside does not end the search.
    for (ssize_t at = 0; at + ssize_t(std::strlen(kNfsRoot)) <= n; at++)
        if (std::memcmp(text + at, kNfsRoot, std::strlen(kNfsRoot)) == 0) return 1;
    return 0;
}

int doIfconfig(const char* interface, const char* address, const char* netmask) {
    IfName name;
    char addr[INET_ADDRSTRLEN], mask[INET_ADDRSTRLEN];
    // All three arguments are checked before the command runs, so a bad one changes nothing.
    if (!interfaceListName(interface, &name) || !ipv4Canonical(address, &addr) ||
        !ipv4Canonical(netmask, &mask))
        return -1;
    char line[kCmdLine];
    // At the longest, a 15-character name and two 15-character addresses, the line has 77
    // characters and fits with its zero.
    std::snprintf(line, sizeof line, "/bin/busybox ifconfig %s %s netmask %s", name, addr, mask);
    return run(line);
}

int doRouteAdd(const char* interface, const char* gateway) {
    IfName name;
    char gw[INET_ADDRSTRLEN];
    if (!interfaceListName(interface, &name) || !ipv4Canonical(gateway, &gw)) return -1;
    // The flush comes before the add, so the new default route does not join an old one. If the
    // add then fails, the flush is not undone here; setNetworkCfg reapplies the former settings.
    if (run("/bin/busybox ip route flush 0/0") != 0) return -1;
    char line[kCmdLine];
    std::snprintf(line, sizeof line, "/bin/busybox route add default gw %s dev %s", gw, name);
    return run(line);
}

int doNetworkCfg(const char* interface, const char* address, const char* netmask,
                 const char* gateway) {
    // The address goes first: the kernel takes a gateway only when it can be reached through an
    // interface that is already configured.
    if (doIfconfig(interface, address, netmask) != 0) return -1;
    return doRouteAdd(interface, gateway) != 0 ? -1 : 0;
}

int setNetworkCfg(const char* interface, const char* address, const char* netmask,
                  const char* gateway) {
    // With the root file system on NFS the address is left alone, since the running system depends
    // on that connection.
    if (is_rootfs_NFS() || !address || !*address) return -1;
    char addr[INET_ADDRSTRLEN], mask[INET_ADDRSTRLEN], gw[INET_ADDRSTRLEN];
    if (!ipv4Canonical(address, &addr) || !ipv4Canonical(netmask, &mask) ||
        !ipv4Canonical(gateway, &gw))
        return -1;
    // The mirror and the EEPROM get the settings only after both commands succeeded, and in
    // canonical form, so a refused setting is never stored.
    if (doNetworkCfg(interface, addr, mask, gw) == 0) {
        storeField(_sysinfo.interface, interface);
        storeField(_sysinfo.ipAddress, addr);
        storeField(_sysinfo.netmask, mask);
        storeField(_sysinfo.gateway, gw);
        int h = rtcInit();
        db_SetNetwork(h, &_sysinfo);
        rtcClose(h);
        return 0;
    }
    // The mirror still holds the former settings here, because only the success path above writes
    // it. Each field is copied out at once, as field() reuses its buffer.
    char oldIf[kNetField], oldAddr[kNetField], oldMask[kNetField], oldGw[kNetField];
    std::memcpy(oldIf, field(_sysinfo.interface), kNetField);
    std::memcpy(oldAddr, field(_sysinfo.ipAddress), kNetField);
    std::memcpy(oldMask, field(_sysinfo.netmask), kNetField);
    std::memcpy(oldGw, field(_sysinfo.gateway), kNetField);
    // Stops at the first success. The result is -1 even when the former settings are back, as the
    // requested ones were not taken. Called from network_init, the former address values are the
    // requested ones, so the loop serves as up to five retries.
    for (int i = 0; i < kReapplyAttempts; i++)
        if (doNetworkCfg(oldIf, oldAddr, oldMask, oldGw) == 0) break;
    return -1;
}

// Applies the settings held in _sysinfo, so the mirror must be filled before this runs. Only a
// missing socket or interface list gives -1; later failures are at most logged and start-up goes
// on.
int network_init() {
    if (!ensureSocket()) {
        plat::logFault(LOG_ERR, __func__, __LINE__, errno);
        return -1;
    }
    IfList list;
    if (!list.ok) {
        plat::logFault(LOG_ERR, __func__, __LINE__, errno);
        return -1;
    }
    // Local copies, because setNetworkCfg rewrites these mirror fields while the loop still
    // compares against the stored name.
    char stored[kNetField], addr[kNetField], mask[kNetField], gw[kNetField];
    std::memcpy(stored, field(_sysinfo.interface), kNetField);
    std::memcpy(addr, field(_sysinfo.ipAddress), kNetField);
    std::memcpy(mask, field(_sysinfo.netmask), kNetField);
    std::memcpy(gw, field(_sysinfo.gateway), kNetField);
    const bool nfs = is_rootfs_NFS();
    const ifaddrs* ipv4 = nullptr;
    // An interface has one entry per address, so several entries can match; the loop ends at the
    // first IPv4 one. The list dates from before the settings were applied: an interface that had
    // no IPv4 address then leaves ipv4 null and skips the flag step below.
    for (const ifaddrs* e = list.head; e; e = e->ifa_next) {
        if (!e->ifa_addr || strcasecmp(e->ifa_name, stored) != 0) continue;
        // The interface as the list spells it: a stored "ETH0" names eth0.
        if (!nfs) setNetworkCfg(e->ifa_name, addr, mask, gw);
        if (isIpv4(e)) {
            ipv4 = e;
            break;
        }
    }
    if (ipv4) {
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ipv4->ifa_name);
        // The flags are read first and written back with one bit added, so the interface keeps its
        // other flags.
        if (plat::ifRequest(ipsockfd, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
            ifr.ifr_flags |= IFF_UP;
            if (plat::ifRequest(ipsockfd, SIOCSIFFLAGS, &ifr) != 0)
                plat::logFault(LOG_ERR, __func__, __LINE__, errno);
        }
    }
    // A host name of 20 characters fills its field without a terminating zero, hence the bounded
    // length.
    if (plat::setHostName(_sysinfo.hostname, strnlen(_sysinfo.hostname, kHostnameMax)) != 0)
        plat::logFault(LOG_ERR, __func__, __LINE__, errno);
    return 0;
}

// The address entry is chosen by the interface name in the mirror; the interface argument is used
// for the gateway lookup. Without a matching entry, or for an unknown item, the result is 0 and
// output stays as it was, so callers set it beforehand.
int getNetworkCfg(const char* interface, const char* item, char* output) {
    // The socket of the interface requests, should start-up have missed it.
    ensureSocket();
    IfList list;
    if (!list.ok) return -1;
    const char* stored = field(_sysinfo.interface);
    char storedName[kNetField];
    std::memcpy(storedName, stored, kNetField);
    for (const ifaddrs* e = list.head; e; e = e->ifa_next) {
        if (!isIpv4(e) || strcasecmp(e->ifa_name, storedName) != 0) continue;
        short flags;
        // An interface known to be down is passed over; one whose flags cannot be read still
        // counts.
        if (readFlags(e->ifa_name, flags) && !(flags & IFF_UP)) continue;
        if (strcasecmp(item, "ip") == 0)
            dotted(e->ifa_addr, output);
        else if (strcasecmp(item, "mac") == 0)
            hardwareAddress(e->ifa_name, output);
        else if (strcasecmp(item, "netmask") == 0)
            dotted(e->ifa_netmask, output);
        else if (strcasecmp(item, "broadcast") == 0)
            dotted(e->ifa_broadaddr, output);
        else if (strcasecmp(item, "gateway") == 0)
            return getGateway(interface, output);
        break;
    }
    return 0;
}

// Takes the first route of the interface that passes the tests. With no such route the result is
// still 0 and output is untouched; -1 means the table could not be opened.
int getGateway(const char* interface, char* output) {
    FILE* f = std::fopen(plat::rootPath(plat::kRouteFile).c_str(), "re");
    if (!f) return -1;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        char iface[17], dest[129], gateway[129], mask[129];
        unsigned flags;
        int refcnt, use, metric, mtu, window, irtt;
        int n = std::sscanf(line, "%16s %128s %128s %X %d %d %d %128s %d %d %d\n", iface, dest,
                            gateway, &flags, &refcnt, &use, &metric, mask, &mtu, &window, &irtt);
        // The heading line drops out here: its "Flags" yields F as a hex digit and the next number
        // fails, so n is 4. Ten fields are enough, the last being optional. The two bits are the
        // route's up and gateway flags: 0003 passes, while 0001, a directly connected network,
        // does not.
        if (n < 10 || !(flags & 1) || !(flags & 2) || strcasecmp(iface, interface) != 0) continue;
        unsigned word;
        if (std::sscanf(gateway, "%x", &word) != 1) continue;
        in_addr addr;
        addr.s_addr = word;  // the kernel writes the word as it holds it
        inet_ntop(AF_INET, &addr, output, INET_ADDRSTRLEN);
        break;
    }
    std::fclose(f);
    return 0;
}

int network_exit() {
    if (ipsockfd >= 0) {
        ::close(ipsockfd);
        // Back to -1, so a second call does nothing and ensureSocket can open a new socket.
        ipsockfd = -1;
    }
    return 0;
}
