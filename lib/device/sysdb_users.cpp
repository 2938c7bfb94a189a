// User table and network fields of the system database.
#include <cstring>

#include "device/eeprom.h"
#include "device/sysdb.h"

// Reads the rows one at a time from the EEPROM and copies a row only if its name has 1 to 20 valid
// characters and its permission word shares a bit with kPermAll. A skipped row leaves out->user[i]
// as the caller had it. A failed read returns -1 with the earlier rows already copied.
int db_GetUsername(int handle, SysInfo* out) {
    if (!out || handle == -1) return -1;
    for (int i = 0; i < kSysUsers; i++) {
        EepromReq r{};
        r.offset = uint32_t(offsetof(SysInfo, user) + i * sizeof(UserEntry));
        r.length = sizeof(UserEntry);
        if (dsGetEeprom(handle, &r) != 0) return -1;
        UserEntry row;
        std::memcpy(&row, r.data, sizeof row);
        // The stored name may fill its field with no terminator, so the length search stops at the
        // field's end.
        size_t len = strnlen(row.name, sizeof row.name);
        if (len < 1 || len > 20 || !isStringValid(row.name, int(len))) continue;
        if ((be32(row.permission) & kPermAll) == 0) continue;
        UserEntry& dst = out->user[i];
        std::memset(dst.name, 0, sizeof dst.name);
        std::memcpy(dst.name, row.name, len);
        std::memcpy(dst.permission, row.permission, 4);
        std::memcpy(dst.used, row.used, 4);
    }
    return 0;
}

int db_SetNetwork(int handle, SysInfo* info) {
    (void)info;  // the mirror is what gets written
    if (handle == -1) return -1;
    const struct {
        size_t offset;
        const char* field;
    } fields[] = {
        {offsetof(SysInfo, interface), _sysinfo.interface},
        {offsetof(SysInfo, ipAddress), _sysinfo.ipAddress},
        {offsetof(SysInfo, netmask), _sysinfo.netmask},
        {offsetof(SysInfo, gateway), _sysinfo.gateway},
    };
    for (const auto& f : fields) {
        EepromReq r{};
        r.offset = uint32_t(f.offset);
        r.length = 50;
        // The whole 50-byte field goes out, including the bytes after the text's terminator.
        std::memcpy(r.data, f.field, 50);
        dsSetEeprom(handle, &r);
    }
    return 0;
}
