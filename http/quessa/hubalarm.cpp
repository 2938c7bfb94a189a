// Hub alarm masks: the alarm state of a hub unit behind a carrier card and
// of the cards in its ten slots, from the alarm words of their alarm
// values, read through the server with the hub address. The slot monitor's
// evaluation stores each hub slot's accumulated mask; the add-on banner
// adds them to a fresh look at the hub's own alarms.
#include <cstring>

#include "httpd.h"
#include "hub/address.h"
#include "pagewriters.h"

namespace {

bool validHub(int hub) {
    return hub >= 1 && hub <= kHubRecords;
}

// A part result taken into a mask: 1 minor, 2 or 3 major, else nothing.
int32_t combine(int32_t mask, int32_t part) {
    if (part == 1) return mask | 1;
    if (part == 2 || part == 3) return mask | 2;
    return mask;
}

// The mask of the hub's own alarm rows; -1 when its table is not loaded.
int32_t hubOwnMask(int slot, int hub) {
    HubTableRef t(hubTableAcquire(vorn_ui, hub, 0));
    const AttrCliTable* table = t.get();
    if (!table) return -1;
    return combine(
        0, http_scanVornAttrAlarms(table->attr, table->count, slot, hubAddressWord(hub, 0)));
}

}  // namespace

int32_t http_scanVornAttrAlarms(const AttrCli* rows, int count, int slot, int system) {
    if (!rows) return -1;
    int32_t mask = 0;
    for (int i = 0; i < count && i < kMaxAttrs; i++) {
        const AttrCli& a = rows[i];
        if (!a.isAlarm || a.hidden == 1) continue;
        const std::string v = http_hubValue(&a, slot, system);
        if (std::strstr(v.c_str(), "Major") || std::strstr(v.c_str(), "MAJOR"))
            mask |= 2;
        else if (std::strstr(v.c_str(), "Minor") || std::strstr(v.c_str(), "MINOR"))
            mask |= 1;
    }
    return mask;
}

int32_t http_evalVornSlotAlarm(int slot, int hub, int hubSlot) {
    if (!validHub(hub) || hubSlot < 1 || hubSlot > kHubSlots) return -1;
    HubTableRef t(hubTableAcquire(vorn_ui, hub, hubSlot));
    const AttrCliTable* table = t.get();
    if (!table) return -1;
    return http_scanVornAttrAlarms(table->attr, table->count, slot, hubAddressWord(hub, hubSlot));
}

int32_t http_getVornAlarm(int slot, int hub) {
    if (!validHub(hub)) return -1;
    int32_t mask = hubOwnMask(slot, hub);
    if (mask < 0) return 0;
    for (int k = 1; k <= kHubSlots; k++) {
        const int32_t stored = http_vornMask(hub, k);
        if (stored > 0) mask |= stored;  // no stored masks (-1) add nothing
    }
    return mask;
}

int32_t http_evalVornAlarm(int slot, int hub) {
    if (!validHub(hub)) return -1;
    int32_t mask = hubOwnMask(slot, hub);
    if (mask < 0) return 0;
    for (int k = 1; k <= kHubSlots; k++) {
        mask = combine(mask, http_evalVornSlotAlarm(slot, hub, k));
        http_setVornMask(hub, k, mask);
    }
    return mask;
}
