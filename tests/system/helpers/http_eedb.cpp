// http_eedb: stores rows of the system database through the EEPROM
// records, as the craft interface (user rows) and the line-card daemon's
// slot supervision (slot entries) do; prints "stored" or ends with status 1.
//   http_eedb user ROW NAME PERM   name, permission word, used 1
//   http_eedb slot SLOT TYPE       card type, info byte 1 (present)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/eeprom.h"
#include "device/sysdb.h"

namespace {

int store(uint32_t offset, const void* bytes, uint32_t n) {
    int handle = rtcInit();
    if (handle < 0) return 1;
    EepromReq r{};
    r.offset = offset;
    r.length = n;
    std::memcpy(r.data, bytes, n);
    int rc = dsSetEeprom(handle, &r) == 0 ? 0 : 1;
    rtcClose(handle);
    if (rc == 0) std::puts("stored");
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "user" && argc == 5 && std::strlen(argv[3]) <= 20) {
        int row = std::atoi(argv[2]);
        if (row < 0 || row >= kSysUsers) return 2;
        UserEntry e{};
        std::memcpy(e.name, argv[3], std::strlen(argv[3]));
        setBe32(e.permission, uint32_t(std::atoi(argv[4])));
        setBe32(e.used, 1);
        return store(uint32_t(offsetof(SysInfo, user) + row * sizeof e), &e, sizeof e);
    }
    if (what == "slot" && argc == 4) {
        int slot = std::atoi(argv[2]);
        if (slot < 1 || slot > kSysSlots) return 2;
        SysSlotEntry e{};
        setBe32(e.cardType, uint32_t(std::atoi(argv[3])));
        e.info = 1;
        return store(uint32_t(offsetof(SysInfo, slot) + (slot - 1) * sizeof e), &e, sizeof e);
    }
    std::fprintf(stderr, "usage: http_eedb user ROW NAME PERM | slot SLOT TYPE\n");
    return 2;
}
