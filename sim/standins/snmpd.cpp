// snmpd-morv, snmpd-solo: the stand-in of the outside SNMP agent, one
// source built under the name of each system type's build. It registers
// with the server as "snmpd", journals every notification the server relays to it
// and, at each "database change" notice on the queue of key 5000, the
// published settings as the system database's getters read them. It
// serves no SNMP. The journal holds community names, so only its owner
// reads it.
//
//   snmpd-morv [--user NAME]
//
// With --user it runs under an account of its own, as an agent may: it
// registers while it is root (the server's queue is the chassis'), hands
// its own queue to the account's group, takes the account (its uid and
// group, no other group) and only then opens the notice queue, so that it
// makes that queue under the account when it is missing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Opened once at start, before an account is taken.
plat::Fd gJournal;

void journal(const std::string& line) {
    std::string text = line + "\n";
    if (!gJournal || !plat::writeAll(gJournal.get(), text.data(), text.size()))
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

// Notifications relayed by the server, one journal line each. A queue
// that can no longer be read (removed) ends the agent, as the notice
// queue does.
void relay() {
    bool failing = false;
    for (;;) {
        CommMsg* m = ZVrecvRun(0, &failing);
        if (m) journal("notify " + std::string(m->text));
        if (failing && errno != EINTR) {
            plat::logMsg(LOG_ERR, "%s: own queue unreadable, errno %d", kName, errno);
            std::_Exit(1);
        }
    }
}

struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
};

// An account of the root's password database.
std::optional<Account> account(const std::string& name) {
    std::FILE* f = std::fopen(plat::rootPath("/etc/passwd").c_str(), "re");
    if (!f) return std::nullopt;
    std::optional<Account> found;
    for (struct passwd* pw; !found && (pw = ::fgetpwent(f));)
        if (pw->pw_name && name == pw->pw_name) found = Account{name, pw->pw_uid, pw->pw_gid};
    std::fclose(f);
    return found;
}

// The own queue, made while root, read by the account through its group.
bool shareOwnQueue(gid_t gid) {
    struct msqid_ds ds {};
    if (::msgctl(ZVrecvQueueId(), IPC_STAT, &ds) != 0) return false;
    ds.msg_perm.gid = gid;
    return ::msgctl(ZVrecvQueueId(), IPC_SET, &ds) == 0;
}

bool takeAccount(const Account& a) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0) return false;
    return ::geteuid() == a.uid && ::getegid() == a.gid;
}

int usage() {
    std::fprintf(stderr, "usage: %s [--user NAME]\n", kName);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> user;
    if (argc == 3 && std::strcmp(argv[1], "--user") == 0)
        user = argv[2];
    else if (argc != 1)
        return usage();
    if (!plat::simulated()) {
        std::fprintf(stderr, "%s: no ZELV_ROOT: the stand-in runs in a chassis root only\n", kName);
        return 2;
    }
    plat::logOpen(kName);
    std::optional<Account> as;
    if (user && !(as = account(*user))) {
        plat::logMsg(LOG_ERR, "%s: no account %s", kName, user->c_str());
        return 1;
    }
    gJournal.reset(::open(plat::rootPath(kSnmpdJournal).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!gJournal) {
        plat::logMsg(LOG_ERR, "%s: cannot open %s, errno %d", kName, kSnmpdJournal, errno);
        return 1;
    }
    if (ZVclientCommInit("snmpd") != 0) {
        plat::logMsg(LOG_ERR, "%s: registration with the server failed", kName);
        return 1;
    }
    if (as) {
        // The system database's segment and lock are reached once here, so
        // that the account keeps them.
        settings();
        if (!shareOwnQueue(as->gid)) {
            plat::logMsg(LOG_ERR, "%s: own queue not given to group %u, errno %d", kName,
                         unsigned(as->gid), errno);
            return 1;
        }
        plat::logMsg(LOG_INFO, "%s takes account %s (uid %u, group %u)", kName, as->name.c_str(),
                     unsigned(as->uid), unsigned(as->gid));
        if (!takeAccount(*as)) {
            plat::logMsg(LOG_ERR, "%s: cannot take account %s, errno %d", kName, as->name.c_str(),
                         errno);
            return 1;
        }
    }
    // As an agent makes it: at the mode of the chassis' queues, under the
    // account's uid and group, which the server takes as it is. One that
    // neither the chassis nor the account's group made is replaced.
    int q = ZVopenAgentQueue(kSnmpNoticeQueueKey, ::getegid(), nullptr);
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
