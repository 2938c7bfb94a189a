// The operations of the multi-slot chassis that a single unit has no use
// for: they check their arguments as their namesakes do and write nothing.
#include "device/sysdb.h"
#include "solo.h"

namespace solo {

int http_genSlotPage(SysInfo* info, int slot, UserEntry*) {
    return !info || slot < 1 ? -1 : 0;
}

int http_genSlotiFramePage(SysInfo* info, int slot, UserEntry*) {
    return !info || slot < 1 ? -1 : 0;
}

int http_genVORNiFramePage(SysInfo* info, int hub, UserEntry*) {
    return !info || hub < 1 ? -1 : 0;
}

int http_genVORNSlotiFramePage(int slot, int hub, int hubSlot, UserEntry*) {
    return slot < 1 || hub < 1 || hubSlot < 1 ? -1 : 0;
}

int32_t http_isSlotAlarm(const SysInfo* info, int slot) {
    return !info || slot < 1 || slot > max_num_slots ? -1 : 0;
}

// There is no card value cache: every value is asked from the server.
int get_shm_value(const AttrCli*, int, char*, size_t) {
    return -1;
}

int http_vorn_init() {
    return 0;
}

}  // namespace solo
