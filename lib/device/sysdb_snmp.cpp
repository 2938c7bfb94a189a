// SNMP fields of the system database: communities, trap community, trap
// destinations.
#include <cstring>
#include <string>

#include "device/eeprom.h"
#include "device/settings.h"
#include "device/sysdb.h"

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
    for (int i = 0; i < 3; i++) {
        Community c;
        bool ok = readCommunity(handle, offsetof(SysInfo, community) + i * sizeof(Community), &c);
        if (ok)
            _sysinfo.community[i] = c;
        else
            std::memset(&_sysinfo.community[i], 0, sizeof(Community));
    }
    Community trap;
    bool trapOk = readCommunity(handle, offsetof(SysInfo, trapCommunity), &trap);
    if (trapOk)
        _sysinfo.trapCommunity = trap;
    else
        defaultTrapName(_sysinfo.trapCommunity.name);
    if (out && out != &_sysinfo) {
        std::memcpy(out->community, _sysinfo.community, sizeof out->community);
        if (trapOk)
            out->trapCommunity = trap;
        else  // the access word is left as it was
            std::memcpy(out->trapCommunity.name, _sysinfo.trapCommunity.name, 12);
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
    std::memcpy(_sysinfo.trapAddress, addr, sizeof addr);
    if (out) std::memcpy(out->trapAddress, addr, sizeof addr);
    return 0;
}
