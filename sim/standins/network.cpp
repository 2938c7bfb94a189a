// busybox's network applets on the simulated interfaces and the root's
// route table: "ifconfig IF ADDR netmask MASK", "ip route flush 0/0" and
// "route add default gw GW dev IF", as the kernel would take them.
#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/netif.h"
#include "platform/root.h"
#include "roles.h"

namespace standin {

namespace {

// Plays three network applets by editing two pieces of state under the root: an interface's record
// and the route table file. Each applet checks for a planted fault, then its arguments, and
// changes the table by reading it whole, editing the vector and writing it all back. Addresses
// stay in network byte order throughout, so masking and comparing need no swaps. ifconfig comes
// before route, which needs an interface that is up and has an address.
constexpr const char* kBusybox = "busybox";
constexpr unsigned kRouteUp = 0x1, kRouteGateway = 0x2;

// One line of the route table, the words held as the kernel holds them.
struct RouteLine {
    std::string iface;
    uint32_t dest = 0, gateway = 0, mask = 0;
    unsigned flags = 0;
};

// A missing or unreadable file gives an empty table, not an error.
std::vector<RouteLine> readRoutes() {
    std::vector<RouteLine> out;
    std::ifstream in(plat::rootPath(plat::kRouteFile));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        RouteLine r;
        std::string dest, gw, flags, ref, use, metric, mask;
        // ref, use and metric are read only to reach the mask; writeRoutes puts zeros in their
        // place.
        if (!(w >> r.iface >> dest >> gw >> flags >> ref >> use >> metric >> mask)) continue;
        try {
            r.dest = uint32_t(std::stoul(dest, nullptr, 16));
            // The header is rejected here: "Destination" still parses as hex DE, but "Gateway" has
            // no leading hex digit and throws.
            r.gateway = uint32_t(std::stoul(gw, nullptr, 16));
            r.flags = unsigned(std::stoul(flags, nullptr, 16));
            r.mask = uint32_t(std::stoul(mask, nullptr, 16));
        } catch (...) {
            continue;  // the header line
        }
        out.push_back(r);
    }
    return out;
}

// The kernel's format: a header, then one line per route, each padded to
// 127 characters.
bool writeRoutes(const std::vector<RouteLine>& routes) {
    char line[256];
    std::snprintf(
        line, sizeof line, "%-127s\n",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT");
    std::string text = line;
    for (const RouteLine& r : routes) {
        char body[200];
        std::snprintf(body, sizeof body, "%s\t%08X\t%08X\t%04X\t%d\t%u\t%d\t%08X\t%d\t%u\t%u",
                      r.iface.c_str(), r.dest, r.gateway, r.flags, 0, 0u, 0, r.mask, 0, 0u, 0u);
        std::snprintf(line, sizeof line, "%-127s\n", body);
        text += line;
    }
    return plat::writeFileAtomic(plat::rootPath(plat::kRouteFile), text, 0644);
}

// Takes only a full dotted quad; out is left alone on failure.
bool address(const std::string& text, uint32_t& out) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    out = a.s_addr;
    return true;
}

std::string dotted(uint32_t word) {
    char text[INET_ADDRSTRLEN];
    in_addr a{word};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

int simulatedFault(const std::string& applet) {
    return fail(applet, "simulated fault");
}

}  // namespace

int ifconfig(const Args& a) {
    if (faultOn(kBusybox, "ifconfig")) return simulatedFault("ifconfig");
    if (a.size() != 5 || a[3] != "netmask")
        return fail("ifconfig", "usage: ifconfig IF ADDRESS netmask MASK");
    plat::SimIf s;
    if (!plat::readSimIf(a[1], s)) return fail("ifconfig", "SIOCGIFFLAGS: No such device");
    uint32_t addr, mask;
    if (!address(a[2], addr) || !address(a[4], mask))
        return fail("ifconfig", "bad address " + a[2] + " or netmask " + a[4]);
    s.address = dotted(addr);
    s.netmask = dotted(mask);
    s.broadcast = dotted(addr | ~mask);
    s.up = true;
    // Written before the routes, so a failure here leaves the route table as it was.
    if (!plat::writeSimIf(a[1], s)) return fail("ifconfig", "cannot write the interface state");
    // The connected route of the interface follows its new address.
    std::vector<RouteLine> kept;
    // Gateway routes of this interface stay, as do all routes of other interfaces.
    for (const RouteLine& r : readRoutes())
        if (!(r.iface == a[1] && !(r.flags & kRouteGateway))) kept.push_back(r);
    kept.insert(kept.begin(), RouteLine{a[1], addr & mask, 0, mask, kRouteUp});
    return writeRoutes(kept) ? 0 : fail("ifconfig", "cannot write the route table");
}

int ip(const Args& a) {
    if (faultOn(kBusybox, "ip")) return simulatedFault("ip");
    if (a.size() != 4 || a[1] != "route" || a[2] != "flush" || a[3] != "0/0")
        return fail("ip", "only \"ip route flush 0/0\" is simulated");
    std::vector<RouteLine> kept;
    // 0/0 means the default route alone, with destination and mask both zero; connected routes
    // survive. Having no default route is still a success.
    for (const RouteLine& r : readRoutes())
        if (!(r.dest == 0 && r.mask == 0)) kept.push_back(r);
    return writeRoutes(kept) ? 0 : fail("ip", "cannot write the route table");
}

int route(const Args& a) {
    if (faultOn(kBusybox, "route")) return simulatedFault("route");
    if (a.size() != 7 || a[1] != "add" || a[2] != "default" || a[3] != "gw" || a[5] != "dev")
        return fail("route", "usage: route add default gw GATEWAY dev IF");
    plat::SimIf s;
    if (!plat::readSimIf(a[6], s)) return fail("route", "SIOCADDRT: No such device");
    uint32_t gw, addr, mask;
    if (!address(a[4], gw)) return fail("route", "bad gateway " + a[4]);
    // The kernel takes a gateway only inside a network of the interface.
    if (!s.up || !address(s.address, addr) || !address(s.netmask, mask) ||
        (gw & mask) != (addr & mask))
        return fail("route", "SIOCADDRT: Network is unreachable");
    std::vector<RouteLine> routes = readRoutes();
    // One default route at a time, whatever its interface, so a replacement needs "ip route flush
    // 0/0" first.
    for (const RouteLine& r : routes)
        if (r.dest == 0 && r.mask == 0) return fail("route", "SIOCADDRT: File exists");
    routes.push_back(RouteLine{a[6], 0, gw, 0, kRouteUp | kRouteGateway});
    return writeRoutes(routes) ? 0 : fail("route", "cannot write the route table");
}

}  // namespace standin
