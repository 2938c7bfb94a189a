// SNMP fields of the system database: communities, trap community, trap
// destinations.
#include <cstring>
#include <string>

#include "device/eeprom.h"
#include "device/settings.h"
#include "device/sysdb.h"
#include "sysdb_mirror.h"

namespace {

bool readCommunity(int handle, size_t offset, Community* c) {
    EepromReq r{};
    r.offset = uint32_t(offset);
    r.length = sizeof(Community);
    if (dsGetEeprom(handle, &r) != 0) return false;
    std::memcpy(c, r.data, sizeof *c);
    // A name of 12 characters fills its field: read it with a bound.
    size_t len = strnlen(c->name, sizeof c->name);
    return len > 0 && isStringValid(c->name, int(len));
}

// The default trap community is a shared secret: it comes from a setting,
// never from the code. Without a valid setting the name stays empty.
void defaultTrapName(char (&name)[12]) {
    std::memset(name, 0, sizeof name);
    std::string value = deviceSetting(kTrapCommunitySetting);
    if (value.empty() || value.size() >= sizeof name || !isStringValid(value.c_str(), 12)) return;
    std::memcpy(name, value.data(), value.size());
}

}  // namespace

std::string defaultTrapCommunity() {
    char name[12];
    defaultTrapName(name);
    return std::string(name, strnlen(name, sizeof name));
}

int db_GetCommunityStrings(int handle, SysInfo* out) {
    if (handle == -1) return -1;
    Community communities[3];
    for (int i = 0; i < 3; i++) {
        Community& c = communities[i];
        if (!readCommunity(handle, offsetof(SysInfo, community) + i * sizeof(Community), &c))
            std::memset(&c, 0, sizeof c);
    }
    sysdbPublish(_sysinfo.community, communities, sizeof communities);
    Community trap;
    bool trapOk = readCommunity(handle, offsetof(SysInfo, trapCommunity), &trap);
    if (trapOk) {
        sysdbPublish(&_sysinfo.trapCommunity, &trap, sizeof trap);
    } else {  // the access word is left as it was
        defaultTrapName(trap.name);
        sysdbPublish(_sysinfo.trapCommunity.name, trap.name, sizeof trap.name);
    }
    if (out && out != &_sysinfo) {
        std::memcpy(out->community, communities, sizeof out->community);
        if (trapOk)
            out->trapCommunity = trap;
        else
            std::memcpy(out->trapCommunity.name, trap.name, sizeof trap.name);
    }
    return 0;
}

int db_GetTrapAddress(int handle, SysInfo* out) {
    if (handle == -1) return -1;
    EepromReq r{};
    r.offset = offsetof(SysInfo, trapAddress);
    r.length = sizeof(SysInfo::trapAddress);
    if (dsGetEeprom(handle, &r) != 0) return -1;
    uint8_t addr[2][4];
    std::memcpy(addr, r.data, sizeof addr);
    // Each destination on its own: a deleted (or erased) first one does
    // not take the second with it.
    for (auto& a : addr)
        if (be32(a) == 0xFFFFFFFFu) std::memset(a, 0, sizeof a);
    sysdbPublish(_sysinfo.trapAddress, addr, sizeof addr);
    if (out) std::memcpy(out->trapAddress, addr, sizeof addr);
    return 0;
}
