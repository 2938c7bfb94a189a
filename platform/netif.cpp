// Interfaces, host name and network files: the board's calls, or under a
// root the state files of the simulated interfaces.
#include "platform/netif.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"

namespace plat {

namespace {

constexpr const char* kLoopback = "lo";

// One entry of the simulated list with the storage its pointers use.
struct SimEntry {
    // Must stay the first member: a list hands out the address of this field, and freeIfAddrs
    // casts it back to delete the whole entry.
    ifaddrs ifa{};
    sockaddr_ll ll{};
    sockaddr_in addr{}, mask{}, brd{};
    char name[IFNAMSIZ]{};
};

std::string stateFile(const std::string& name) {
    return rootPath(std::string(kSimNetDir) + "/" + name);
}

// A name that is one file of the state folder: no path, no blank.
bool plainName(const std::string& name) {
    // The size limit leaves room for the terminating zero in an IFNAMSIZ buffer, and refusing a
    // leading dot also rules out "." and "..".
    if (name.empty() || name.size() >= IFNAMSIZ || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == '/' || c >= 0x7f) return false;
    return true;
}

// The trailing %c catches leftovers: "02:00:00:00:00:01" converts six items and passes, the same
// text with an "x" behind it converts seven and fails. On failure out is left untouched, so
// callers zero it first.
bool parseHw(const std::string& text, unsigned char out[6]) {
    unsigned b[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; i++) out[i] = static_cast<unsigned char>(b[i]);
    return true;
}

unsigned flagsOf(const std::string& name, const SimIf& s) {
    unsigned f = name == kLoopback ? IFF_LOOPBACK : IFF_BROADCAST | IFF_MULTICAST;
    if (s.up) f |= IFF_UP | IFF_RUNNING;
    return f;
}

// The ifaddrs pointers refer to storage inside the same entry, so an entry must not be copied or
// moved once built. The caller owns the result.
SimEntry* newEntry(const std::string& name, const SimIf& s, int family) {
    auto* e = new SimEntry;
    std::snprintf(e->name, sizeof e->name, "%s", name.c_str());
    e->ifa.ifa_name = e->name;
    e->ifa.ifa_flags = flagsOf(name, s);
    if (family == AF_PACKET) {
        e->ll.sll_family = AF_PACKET;
        e->ll.sll_halen = 6;
        e->ll.sll_hatype = name == kLoopback ? ARPHRD_LOOPBACK : ARPHRD_ETHER;
        parseHw(s.hwaddr, e->ll.sll_addr);
        e->ifa.ifa_addr = reinterpret_cast<sockaddr*>(&e->ll);
        return e;
    }
    auto in4 = [](sockaddr_in& sa, const std::string& text) {
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, text.c_str(), &sa.sin_addr);
        return reinterpret_cast<sockaddr*>(&sa);
    };
    e->ifa.ifa_addr = in4(e->addr, s.address);
    e->ifa.ifa_netmask = in4(e->mask, s.netmask);
    // Loopback carries no IFF_BROADCAST flag, so its broadcast pointer stays null.
    if (name != kLoopback) e->ifa.ifa_broadaddr = in4(e->brd, s.broadcast);
    return e;
}

// Lists the AF_PACKET entries of the interfaces first, then the AF_INET ones. An interface without
// an address appears just in the first pass: lo plus an eth0 with no address give three entries.
int simGetIfAddrs(ifaddrs** list) {
    std::vector<std::pair<std::string, SimIf>> ifs;
    for (const std::string& n : simIfNames()) {
        SimIf s;
        // An interface whose file vanished since the names were listed is left out.
        if (readSimIf(n, s)) ifs.emplace_back(n, s);
    }
    ifaddrs* head = nullptr;
    // Points at the link to fill next, so that entries are appended in order without walking the
    // list.
    ifaddrs** tail = &head;
    for (int family : {AF_PACKET, AF_INET}) {
        for (const auto& [name, s] : ifs) {
            if (family == AF_INET && s.address.empty()) continue;
            SimEntry* e = newEntry(name, s, family);
            *tail = &e->ifa;
            tail = &e->ifa.ifa_next;
        }
    }
    *list = head;
    return 0;
}

int simIfRequest(unsigned long request, ifreq* ifr) {
    // ifr_name may fill its array without a terminating zero, so the length is bounded; a name
    // that long is then refused by plainName.
    std::string name(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
    SimIf s;
    if (!plainName(name) || !readSimIf(name, s)) {
        errno = ENODEV;
        return -1;
    }
    switch (request) {
        case SIOCGIFFLAGS:
            ifr->ifr_flags = short(flagsOf(name, s));
            return 0;
        case SIOCSIFFLAGS:
            // The loopback state is fixed, so a change is accepted and has no effect.
            if (name == kLoopback) return 0;
            // Of the flags passed in, IFF_UP alone is stored. The other fields go back to the file
            // as they were just read.
            s.up = (ifr->ifr_flags & IFF_UP) != 0;
            if (!writeSimIf(name, s)) {
                logMsg(LOG_ERR, "simulated interface %s: cannot write its state", name.c_str());
                errno = EIO;
                return -1;
            }
            return 0;
        case SIOCGIFHWADDR: {
            std::memset(&ifr->ifr_hwaddr, 0, sizeof ifr->ifr_hwaddr);
            ifr->ifr_hwaddr.sa_family = name == kLoopback ? ARPHRD_LOOPBACK : ARPHRD_ETHER;
            unsigned char hw[6] = {};
            parseHw(s.hwaddr, hw);
            std::memcpy(ifr->ifr_hwaddr.sa_data, hw, 6);
            return 0;
        }
        default:
            logMsg(LOG_ERR, "interface request 0x%lx has no simulated back end, refused", request);
            errno = EINVAL;
            return -1;
    }
}

}  // namespace

// Loopback comes first whatever its sort order, followed by the sorted state files. A file called
// lo is skipped to avoid listing the name twice, and if the folder cannot be opened the result is
// loopback alone.
std::vector<std::string> simIfNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(rootPath(kSimNetDir), ec)) {
        std::string n = e.path().filename().string();
        if (plainName(n) && n != kLoopback && e.is_regular_file(ec)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), kLoopback);
    return names;
}

// Loopback is built in and needs no file. For the others each line is a key and a value: unknown
// keys are ignored, a repeated key takes its last value, and missing keys keep the defaults of
// SimIf. If the file cannot be opened, out is not changed.
bool readSimIf(const std::string& name, SimIf& out) {
    if (name == kLoopback) {
        out = SimIf{"127.0.0.1", "255.0.0.0", "", "00:00:00:00:00:00", true};
        return true;
    }
    if (!plainName(name)) return false;
    std::ifstream in(stateFile(name));
    if (!in) return false;
    out = SimIf{};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        if (key == "address") out.address = value;
        if (key == "netmask") out.netmask = value;
        if (key == "broadcast") out.broadcast = value;
        if (key == "hwaddr") out.hwaddr = value;
        // Exactly "1" means up; "up yes" or an empty value reads as down.
        if (key == "up") out.up = value == "1";
    }
    return true;
}

bool writeSimIf(const std::string& name, const SimIf& s) {
    if (name == kLoopback || !plainName(name)) return false;
    // Uses the key and value lines that readSimIf parses. An empty field leaves a key with nothing
    // behind it, which reads back as an empty string.
    std::string text = "address " + s.address + "\nnetmask " + s.netmask + "\nbroadcast " +
                       s.broadcast + "\nhwaddr " + s.hwaddr + "\nup " + (s.up ? "1" : "0") + "\n";
    return writeFileAtomic(stateFile(name), text, 0644);
}

int getIfAddrs(ifaddrs** list) {
    if (!list) {
        errno = EFAULT;
        return -1;
    }
    return simulated() ? simGetIfAddrs(list) : board::getIfAddrs(list);
}

// The back end is chosen anew here, so a list must be freed in the same mode it was made in; after
// a switch between board and root it would go to the wrong deallocator.
void freeIfAddrs(ifaddrs* list) {
    if (!simulated()) {
        board::freeIfAddrs(list);
        return;
    }
    while (list) {
        // Fetched before the delete, because the link lies inside the entry being freed.
        ifaddrs* next = list->ifa_next;
        delete reinterpret_cast<SimEntry*>(list);  // ifa is the entry's first member
        list = next;
    }
}

int ifRequest(int fd, unsigned long request, ifreq* ifr) {
    if (!ifr) {
        errno = EFAULT;
        return -1;
    }
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    return simulated() ? simIfRequest(request, ifr) : board::ifRequest(fd, request, ifr);
}

int setHostName(const char* name, size_t len) {
    if (!name) {
        errno = EFAULT;
        return -1;
    }
    if (!simulated()) return board::setHostName(name, len);
    // len is an upper bound: the name ends at the first zero byte if that comes sooner. A name of
    // 64 bytes still passes, one of 65 fails with EINVAL.
    len = strnlen(name, len);
    if (len > 64) {
        errno = EINVAL;
        return -1;
    }
    std::string text(name, len);
    text += "\n";
    // The error code is not examined; if the folder is missing, the write below reports the
    // failure.
    std::error_code ec;
    std::filesystem::create_directories(rootPath("/proc/sys/kernel"), ec);
    return writeFileAtomic(rootPath(kHostnameFile), text, 0644) ? 0 : -1;
}

}  // namespace plat
