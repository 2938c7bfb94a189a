// Slot alarm evaluation: a slot's alarm mask is the union of the alarm
// states of its card's alarm attributes (bit 0 minor, bit 1 major), worked
// out by the slot monitor in the background and read by the status and
// alarm pages.
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "cardcache.h"
#include "device/chassis.h"
#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"

namespace {

constexpr size_t kValueMax = 64;

bool holdsMajor(const char* v) {
    return std::strstr(v, "Major") || std::strstr(v, "MAJOR");
}
bool holdsMinor(const char* v) {
    return std::strstr(v, "Minor") || std::strstr(v, "MINOR");
}

}  // namespace

int32_t http_isSlotAlarm(const SysInfo* info, int slot) {
    if (!info || slot < 1 || slot > max_num_slots || !slotAlarmState) return -1;
    return slotAlarmState[slot - 1].load();
}

int32_t http_scanAttrAlarms(const AttrCli* rows, int count, int slot, int system) {
    if (!rows) return -1;
    int32_t mask = 0;
    for (int i = 0; i < count && i < kMaxAttrs; i++) {
        const AttrCli& a = rows[i];
        if (!a.isAlarm || a.hidden == 1) continue;
        char value[kValueMax] = {};
        if (get_shm_value(&a, slot, value, sizeof value) != 0 && value[0] == '\0')
            http_format_outputInterface(&a, value, sizeof value, slot, system);
        if (holdsMajor(value))
            mask |= 2;
        else if (holdsMinor(value))
            mask |= 1;
    }
    return mask;
}

void http_emptySlotTable(int slot) {
    if (!arrAttrCli || slot < 1 || slot > max_num_slots) return;
    std::unique_lock<std::shared_mutex> writing(slotTableGuard(slot));
    // The caller saw the slot empty or unknown before it took the guard;
    // the monitor may have loaded a new card's table since.
    const uint32_t type = be32(http_sysinfo.slot[slot - 1].cardType);
    if (type == kCardTypeEmpty || type == kCardTypeUnknown) arrAttrCli[slot - 1].count = 0;
}

std::unique_ptr<AttrCliTable> http_slotTableCopy(int slot) {
    auto copy = std::make_unique<AttrCliTable>();
    if (!arrAttrCli || slot < 1 || slot > max_num_slots) return copy;
    std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
    *copy = arrAttrCli[slot - 1];
    if (copy->count < 0 || copy->count > kMaxAttrs) copy->count = copy->count < 0 ? 0 : kMaxAttrs;
    return copy;
}

int32_t http_evalSlotAlarm(const SysInfo* info, int slot) {
    if (!info || slot < 1 || slot > max_num_slots) return -1;
    const uint32_t type = be32(info->slot[slot - 1].cardType);
    if (type == kCardTypeEmpty || type == kCardTypeUnknown) {
        http_emptySlotTable(slot);
        return -1;
    }
    // Read from a copy: the evaluation asks the server (seconds), and the
    // slot monitor must never wait for a reader while it does.
    const std::unique_ptr<AttrCliTable> t = http_slotTableCopy(slot);
    if (t->count == 0 && !chassis_map_type_to_file(type, system_compat)) return -1;
    int32_t mask = http_scanAttrAlarms(t->attr, t->count, slot, int(system_compat));
    const int last = http_carrierLastHubOf(type, slot);
    for (int hub = http_carrierHubOf(type, slot); hub >= 1 && hub <= last; hub++)
        mask |= http_evalVornAlarm(slot, hub);
    return mask;
}
