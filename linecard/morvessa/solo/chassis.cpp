// The single unit's chassis: its name (the unit's model) and system type
// from the system database, the controller's hardware version, and the
// unit's card type and receiver rule derived from the name.
#include "device/chassis.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/eeprom.h"
#include "device/probes.h"
#include "lcsolo.h"

int chassis_init() {
    int handle = rtcInit();
    if (handle < 0) {
        std::perror("Can't access the driver");
        std::abort();
    }
    uint8_t version = 0;
    RdHwVer(handle, &version);
    hw_version = version;

    EepromReq rq{};
    rq.offset = offsetof(SysInfo, chassisType);
    rq.length = sizeof lc_sysinfo.chassisType;
    if (dsGetEeprom(handle, &rq) == 0) {
        const char* name = reinterpret_cast<const char*>(rq.data);
        size_t n = strnlen(name, rq.length);
        if (n <= sizeof lc_sysinfo.chassisType &&
            std::isalpha(static_cast<unsigned char>(name[0]))) {
            std::memset(lc_sysinfo.chassisType, 0, sizeof lc_sysinfo.chassisType);
            std::memcpy(lc_sysinfo.chassisType, name, n);
        }
    }
    // One module, no slots: never through conf_SysType.
    max_num_slots = 1;
    db_GetSystemType(handle, lc_sysinfo.systemType, sizeof lc_sysinfo.systemType);
    rtcClose(handle);
    return 1;
}

int lc_getSystemCompat() {
    return 1;
}

namespace {

// The chassis name as a terminated text.
void unitName(char (&out)[sizeof lc_sysinfo.chassisType + 1]) {
    std::memcpy(out, lc_sysinfo.chassisType, sizeof lc_sysinfo.chassisType);
    out[sizeof lc_sysinfo.chassisType] = '\0';
}

}  // namespace

uint32_t soloCardType() {
    char name[sizeof lc_sysinfo.chassisType + 1];
    unitName(name);
    return chassis_map_name_to_type(name, 1);
}

bool soloIsReceiver() {
    char name[sizeof lc_sysinfo.chassisType + 1];
    unitName(name);
    return std::strcmp(name, kGainReceiverModel) == 0;
}
