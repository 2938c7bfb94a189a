// Network settings on the simulated interface: the busybox commands run
// (the stand-ins' journal), the interface state, the stored EEPROM bytes,
// the route table and the kernel command line.
#include "device/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "eeprom_env.h"
#include "platform/eeprom_window.h"
#include "platform/netif.h"
#include "standins.h"

namespace {

using devtest::host;
using devtest::put;
using devtest::read;

namespace fs = std::filesystem;

// Resumes the search one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// The eleven tab-separated columns of Linux's /proc/net/route. A table holding only this line has
// no default route.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// The stored network fields as the EEPROM cells hold them.
std::string storedField(size_t offset) {
    // The local copy must outlive the pointer taken into it on the next line.
    auto cells = devtest::windowBytes();
    const char* f = reinterpret_cast<const char*>(cells.data()) + kSysDbBase + offset;
    // Stops at the first zero byte or after 50 bytes, so a field filled to its end without a
    // terminator is not read into its neighbour. A zeroed field gives "".
    return std::string(f, strnlen(f, 50));
}

// Fills only the copy in memory. The EEPROM cells stay as they are, so text found by storedField
// was written by the code under test.
void setMirror(const char* iface, const char* addr, const char* mask, const char* gw) {
    std::memset(&_sysinfo, 0, sizeof _sysinfo);
    std::snprintf(_sysinfo.interface, 50, "%s", iface);
    std::snprintf(_sysinfo.ipAddress, 50, "%s", addr);
    std::snprintf(_sysinfo.netmask, 50, "%s", mask);
    std::snprintf(_sysinfo.gateway, 50, "%s", gw);
    std::snprintf(_sysinfo.hostname, 20, "%s", "unit7");
}

class Network : public ::testing::Test {
   protected:
    // Gives each test an empty journal, a route table without routes, zeroed EEPROM cells and a
    // mirror set to 192.168.1.200. Tests compare whole journals and expect "" from fields never
    // stored, so anything left by an earlier test would break them.
    void SetUp() override {
        ASSERT_TRUE(installStandins(devtest::root(), ZELV_STANDIN));
        fs::remove_all(host("/sim"));
        fs::remove(host(kStandinJournal));
        fs::remove(host(plat::kCmdlineFile));
        fs::remove(host(plat::kHostnameFile));
        put(plat::kRouteFile, kRouteHeader);
        fs::create_directories(host(plat::kSimNetDir));
        // eth0 starts down with only its MAC set; an address seen later was put there by the test
        // or the code under test.
        ASSERT_TRUE(plat::writeSimIf("eth0", {"", "", "", "02:5a:45:4c:56:01", false}));
        // The in flag makes the stream open the existing file without truncating it, so the zeros
        // overwrite the cells in place. A file that does not exist would not be created.
        std::ofstream(plat::eepromWindowFile(), std::ios::binary | std::ios::in)
            << std::string(kEepromSize, '\0');
        devtest::clearImage();
        setMirror("eth0", "192.168.1.200", "255.255.255.0", "192.168.1.1");
    }
    // Runs after each test, also those that never called network_init.
    void TearDown() override { network_exit(); }
    std::string journal() { return read(kStandinJournal); }
    void fault(const std::string& word) {
        put(std::string(kStandinFaults) + "/busybox", word + "\n");
    }
    // Reads the state afresh on each call, so a result kept in a variable does not follow later
    // changes.
    plat::SimIf eth0() {
        plat::SimIf s;
        EXPECT_TRUE(plat::readSimIf("eth0", s));
        return s;
    }
};

TEST(NetworkAddress, WholeTextIsOneAddress) {
    // Short and hexadecimal forms are accepted and rewritten as four decimal parts: in "10.1" the
    // last part fills the remaining three bytes, giving 10.0.0.1. Blanks before or after the
    // address are refused, since " down" would otherwise reach ifconfig as another argument.
    const struct {
        const char* text;
        const char* canonical;  // nullptr: refused
    } cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"10.1", "10.0.0.1"},
        {"0x0a.0.0.1", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"10.0.0.1 down", nullptr},
        {"10.0.0.1\tdown", nullptr},
        {" 10.0.0.1", nullptr},
        {"10.0.0.1\n", nullptr},
        {"1.2.3.4x", nullptr},
        {"gw", nullptr},
        {"", nullptr},
        {"1.2.3.256", nullptr},
    };
    for (const auto& c : cases) {
        char out[INET_ADDRSTRLEN] = "unchanged";
        EXPECT_EQ(ipv4Canonical(c.text, &out), c.canonical != nullptr) << c.text;
        if (c.canonical) {
            EXPECT_STREQ(out, c.canonical) << c.text;
        }
    }
    EXPECT_FALSE(ipv4Canonical(nullptr));
}

TEST_F(Network, ChangeAppliedStoredAndShown) {
    ASSERT_EQ(setNetworkCfg("eth0", "10.1.2.3", "255.255.0.0", "10.1.0.1"), 0);
    // The whole journal is compared, so the order counts: the address goes on first, because the
    // gateway is reachable only once the interface is in its network.
    EXPECT_EQ(journal(),
              "ifconfig eth0 10.1.2.3 netmask 255.255.0.0\n"
              "ip route flush 0/0\n"
              "route add default gw 10.1.0.1 dev eth0\n");
    plat::SimIf s = eth0();
    EXPECT_EQ(s.address, "10.1.2.3");
    EXPECT_EQ(s.broadcast, "10.1.255.255");
    EXPECT_TRUE(s.up);
    EXPECT_EQ(storedField(offsetof(SysInfo, interface)), "eth0");
    EXPECT_EQ(storedField(offsetof(SysInfo, ipAddress)), "10.1.2.3");
    EXPECT_EQ(storedField(offsetof(SysInfo, netmask)), "255.255.0.0");
    EXPECT_EQ(storedField(offsetof(SysInfo, gateway)), "10.1.0.1");
    EXPECT_STREQ(_sysinfo.ipAddress, "10.1.2.3");

    const struct {
        const char* item;
        const char* want;
    } items[] = {
        {"ip", "10.1.2.3"},      {"netmask", "255.255.0.0"},   {"broadcast", "10.1.255.255"},
        {"gateway", "10.1.0.1"}, {"MAC", "02:5a:45:4c:56:01"}, {"mac", "02:5a:45:4c:56:01"},
        {"other", "unchanged"}};
    // An unknown item also returns 0 and leaves the buffer alone, so the return value does not
    // tell whether anything was filled in.
    for (const auto& i : items) {
        char out[100] = "unchanged";
        EXPECT_EQ(getNetworkCfg("eth0", i.item, out), 0) << i.item;
        EXPECT_STREQ(out, i.want) << i.item;
    }
}

TEST_F(Network, RefusedTextsRunNothing) {
    // Each row has a single bad text. In the first only the gateway is wrong, so all three must be
    // checked before ifconfig runs, or the journal would not be empty.
    const struct {
        const char *addr, *mask, *gw;
    } cases[] = {
        {"10.0.0.5", "255.255.255.0", "gw"},
        {"10.0.0.1 down", "255.255.255.0", "10.0.0.254"},
        {"1.2.3.4x", "255.255.255.0", "10.0.0.254"},
        {"10.0.0.5", "255.255.255.0 up", "10.0.0.254"},
        {"", "255.255.255.0", "10.0.0.254"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setNetworkCfg("eth0", c.addr, c.mask, c.gw), -1) << c.addr << " " << c.gw;
    }
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(storedField(offsetof(SysInfo, ipAddress)), "");
}

TEST_F(Network, CanonicalFormReachesBusyboxAndEeprom) {
    ASSERT_EQ(setNetworkCfg("eth0", "10.1", "255.0.0.0", "0x0a.0.0.9"), 0);
    EXPECT_EQ(count(journal(), "ifconfig eth0 10.0.0.1 netmask 255.0.0.0\n"), 1u);
    EXPECT_EQ(count(journal(), "route add default gw 10.0.0.9 dev eth0\n"), 1u);
    EXPECT_EQ(storedField(offsetof(SysInfo, ipAddress)), "10.0.0.1");
    EXPECT_EQ(storedField(offsetof(SysInfo, gateway)), "10.0.0.9");
}

// The route command fails every time, so putting the old settings back fails too and must end
// after five rounds. The old values come from the mirror, as the EEPROM cells are still zero, and
// neither may take the new address.
TEST_F(Network, FailingRouteReappliesStoredSettingsAtMostFiveTimes) {
    fault("route");
    EXPECT_EQ(setNetworkCfg("eth0", "10.1.2.3", "255.255.0.0", "10.1.0.1"), -1);
    std::string j = journal();
    EXPECT_EQ(count(j, "ifconfig eth0 10.1.2.3 "), 1u);
    EXPECT_EQ(count(j, "ifconfig eth0 192.168.1.200 netmask 255.255.255.0\n"), 5u);
    EXPECT_EQ(count(j, "route add default gw 192.168.1.1 dev eth0\n"), 5u);
    EXPECT_EQ(storedField(offsetof(SysInfo, ipAddress)), "");
    EXPECT_STREQ(_sysinfo.ipAddress, "192.168.1.200");
}

TEST_F(Network, FailingIfconfigStopsAtFirstGoodReapplication) {
    // The gateway is outside the new network: the route is refused, the
    // old settings go back on at the first attempt.
    EXPECT_EQ(setNetworkCfg("eth0", "10.1.2.3", "255.255.0.0", "172.16.0.1"), -1);
    std::string j = journal();
    EXPECT_EQ(count(j, "ifconfig eth0 192.168.1.200 netmask 255.255.255.0\n"), 1u);
    EXPECT_EQ(eth0().address, "192.168.1.200");
    char gw[20] = "";
    EXPECT_EQ(getGateway("eth0", gw), 0);
    EXPECT_STREQ(gw, "192.168.1.1");
}

TEST_F(Network, NfsRoot) {
    // " root=/dev/nfs" is 14 characters: after 186 others it ends at byte 200 and loses its last
    // letter, after 185 it ends at byte 199 and is still seen. The last row needs its explicit
    // length of 17, or the string would end at the zero byte.
    const struct {
        std::string cmdline;
        int nfs;
    } cases[] = {
        {"console=ttyS0,115200 root=/dev/nfs nfsroot=10.0.0.1:/srv ip=dhcp\n", 1},
        {"console=ttyS0,115200 root=/dev/ram0 rw\n", 0},
        {std::string(186, 'x') + " root=/dev/nfs", 0},  // past the 199 bytes read
        {std::string(185, 'x') + " root=/dev/nfs", 1},  // ends at byte 199
        {std::string("a\0b root=/dev/nfs", 17), 1},     // the bytes read, not a C text
    };
    for (const auto& c : cases) {
        put(plat::kCmdlineFile, c.cmdline);
        EXPECT_EQ(is_rootfs_NFS(), c.nfs) << c.cmdline.size();
    }
    // A command line that cannot be read counts as a root not on NFS.
    fs::remove(host(plat::kCmdlineFile));
    EXPECT_EQ(is_rootfs_NFS(), 0);

    // On an NFS root a change of address could cut the system off from its own files.
    // setNetworkCfg therefore refuses, while network_init succeeds without commands and still
    // writes the host name.
    put(plat::kCmdlineFile, "root=/dev/nfs rw\n");
    EXPECT_EQ(setNetworkCfg("eth0", "10.1.2.3", "255.255.0.0", "10.1.0.1"), -1);
    ASSERT_EQ(network_init(), 0);
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(read(plat::kHostnameFile), "unit7\n");
}

TEST_F(Network, InitAppliesStoredSettingsAsTheListSpellsTheInterface) {
    setMirror("ETH0", "192.168.5.20", "255.255.255.0", "192.168.5.1");
    std::memcpy(_sysinfo.hostname, "abcdefghijklmnopqrst", 20);  // 20, no terminator
    ASSERT_EQ(network_init(), 0);
    std::string j = journal();
    EXPECT_EQ(j.find("ETH0"), std::string::npos) << j;
    EXPECT_GE(count(j, "ifconfig eth0 192.168.5.20 netmask 255.255.255.0\n"), 1u);
    // The number of rounds is left open, but each ifconfig must be paired with a route command.
    EXPECT_EQ(count(j, "route add default gw 192.168.5.1 dev eth0\n"), count(j, "ifconfig"));
    EXPECT_EQ(eth0().address, "192.168.5.20");
    EXPECT_TRUE(eth0().up);
    EXPECT_EQ(read(plat::kHostnameFile), "abcdefghijklmnopqrst\n");
    // The cells were zero before, so network_init itself stored the name, in the list's spelling
    // and not the mirror's "ETH0".
    EXPECT_EQ(storedField(offsetof(SysInfo, interface)), "eth0");
}

TEST_F(Network, InitBringsAnUnconfiguredInterfaceUpWithoutCommandsOnNfs) {
    ASSERT_TRUE(plat::writeSimIf(
        "eth0", {"10.9.9.9", "255.0.0.0", "10.255.255.255", "02:5a:45:4c:56:01", false}));
    put(plat::kCmdlineFile, "root=/dev/nfs\n");
    ASSERT_EQ(network_init(), 0);
    EXPECT_TRUE(eth0().up);
    EXPECT_EQ(journal(), "");
}

TEST_F(Network, GatewayFromRouteTable) {
    // Addresses are hexadecimal with the first byte last: 0101A8C0 reads backwards as C0 A8 01 01,
    // or 192.168.1.1. Flags 0003 combine up (1) and gateway (2), and both are needed. The short
    // line has nine fields, one too few.
    const struct {
        const char* name;
        std::string lines;
        const char* want;
    } cases[] = {
        {"default route of eth0", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.168.1.1"},
        {"interface case ignored", "ETH0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.168.1.1"},
        {"only another interface's", "eth1\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "unchanged"},
        {"not up", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "unchanged"},
        {"no gateway flag", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "unchanged"},
        {"short line", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\n", "unchanged"},
        {"ten fields are enough", "eth0\t00000000\t0201A8C0\t0003\t0\t0\t0\t00000000\t0\t0\n",
         "192.168.1.2"},
        {"first of two",
         "eth0\t00000000\t0301A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0401A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.168.1.3"},
    };
    for (const auto& c : cases) {
        put(plat::kRouteFile, kRouteHeader + c.lines);
        char out[20] = "unchanged";
        // Finding no route is still 0 with the buffer untouched; -1 is left for a table that
        // cannot be opened.
        EXPECT_EQ(getGateway("eth0", out), 0) << c.name;
        EXPECT_STREQ(out, c.want) << c.name;
    }
    fs::remove(host(plat::kRouteFile));
    char out[20] = "unchanged";
    EXPECT_EQ(getGateway("eth0", out), -1);
}

TEST_F(Network, DownInterfaceShowsNothing) {
    ASSERT_TRUE(plat::writeSimIf(
        "eth0", {"10.9.9.9", "255.0.0.0", "10.255.255.255", "02:5a:45:4c:56:01", false}));
    ASSERT_EQ(network_init(), 0);  // opens the socket; the NFS check stops the commands
    char out[20] = "unchanged";
    // Only the up flag is cleared and the rest is written back, so the flag alone must keep the
    // address from being shown.
    plat::SimIf s = eth0();
    s.up = false;
    ASSERT_TRUE(plat::writeSimIf("eth0", s));
    EXPECT_EQ(getNetworkCfg("eth0", "ip", out), 0);
    EXPECT_STREQ(out, "unchanged");
}

}  // namespace
