// snmpd-morv, snmpd-solo: the stand-in of the outside SNMP agent, one
// source built under the name of each system type's build. It registers
// with the server as "snmpd", journals every notification the server relays to it
// and, at each "database change" notice on the queue of key 5000, the
// published settings as the system database's getters read them. It
// serves no SNMP. The journal holds community names, so only its owner
// reads it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/msgq.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"
#include "standins.h"

namespace {

// The build's name (snmpd-morv or snmpd-solo), in its log lines.
constexpr const char* kName = ZELV_SNMPD_NAME;

void journal(const std::string& line) {
    std::string text = line + "\n";
    plat::Fd fd(::open(plat::rootPath(kSnmpdJournal).c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd || !plat::writeAll(fd.get(), text.data(), text.size()))
        plat::logMsg(LOG_ERR, "%s: cannot write %s", kName, kSnmpdJournal);
}

std::string field(const char* f, size_t width) {
    return std::string(f, strnlen(f, width));
}

std::string address(const uint8_t (&a)[4]) {
    char text[INET_ADDRSTRLEN];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

// The settings as an agent reloading them would read them.
std::string settings() {
    int h = rtcInit();
    SysInfo info{};
    char host[20] = {}, vendor[36] = {}, contact[30] = {}, location[30] = {};
    db_GetHostname(h, host, sizeof host);
    db_GetOemVendor(h, vendor, sizeof vendor);
    db_GetSysContact(h, contact, sizeof contact);
    db_GetSysLocation(h, location, sizeof location);
    db_GetCommunityStrings(h, &info);
    db_GetTrapAddress(h, &info);
    rtcClose(h);
    std::string communities;
    for (const Community& c : info.community) {
        std::string name = field(c.name, sizeof c.name);
        if (name.empty()) continue;
        uint32_t access = be32(c.access);
        communities += (communities.empty() ? "" : ",") + name + ":" + ((access & 4) ? "r" : "-") +
                       ((access & 2) ? "w" : "-");
    }
    return "settings hostname=" + field(host, sizeof host) +
           " vendor=" + field(vendor, sizeof vendor) +
           " contact=" + field(contact, sizeof contact) +
           " location=" + field(location, sizeof location) + " communities=" + communities +
           " trapcommunity=" + field(info.trapCommunity.name, sizeof info.trapCommunity.name) +
           " trapaddr=" + address(info.trapAddress[0]) + "," + address(info.trapAddress[1]);
}

// Notifications relayed by the server, one journal line each.
void relay() {
    for (;;) {
        CommMsg* m = ZVrecv(0);
        if (m) journal("notify " + std::string(m->text));
    }
}

}  // namespace

int main() {
    if (!plat::simulated()) {
        std::fprintf(stderr, "%s: no ZELV_ROOT: the stand-in runs in a chassis root only\n", kName);
        return 2;
    }
    plat::logOpen(kName);
    if (ZVclientCommInit("snmpd") != 0) {
        plat::logMsg(LOG_ERR, "%s: registration with the server failed", kName);
        return 1;
    }
    int q = ZVopenQueue(kSnmpNoticeQueueKey);
    if (q < 0) {
        plat::logMsg(LOG_ERR, "%s: notice queue: errno %d", kName, errno);
        return 1;
    }
    std::thread(relay).detach();
    plat::logMsg(LOG_INFO, "%s registered", kName);
    for (;;) {
        struct {
            long type;
            char text[kMsgTextMax + 2];
        } m{};
        ssize_t n = ::msgrcv(q, &m, sizeof m.text - 1, 0, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            plat::logMsg(LOG_ERR, "%s: notice queue gone, errno %d", kName, errno);
            return 1;
        }
        if (std::strcmp(m.text, kSnmpNoticeText) == 0) journal(settings());
    }
}
