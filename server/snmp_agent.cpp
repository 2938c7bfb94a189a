// The group of the SNMP agent's account: the group of the queues that the
// server makes for the agent, and the one whose members' queues it takes
// for the agent's.
#include <grp.h>

#include <cstdio>
#include <string>

#include "device/settings.h"
#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/root.h"
#include "server.h"

namespace {

constexpr const char* kGroupFile = "/etc/group";

// The gid of the group named name in the group file, -1 when none.
long groupId(const std::string& name) {
    std::FILE* f = std::fopen(plat::rootPath(kGroupFile).c_str(), "re");
    if (!f) return -1;
    long gid = -1;
    for (struct group* g; gid < 0 && (g = ::fgetgrent(f));)
        if (g->gr_name && name == g->gr_name) gid = long(g->gr_gid);
    std::fclose(f);
    return gid;
}

}  // namespace

gid_t snmpAgentGroup() {
    const std::string name = deviceSetting(kSnmpAgentGroupSetting);
    if (name.empty()) return plat::kIpcGroup;
    const long gid = groupId(name);
    if (gid >= 0) return gid_t(gid);
    plat::logMsg(LOG_WARNING, "SNMP agent group %s not in %s: group root used", name.c_str(),
                 kGroupFile);
    return plat::kIpcGroup;
}
