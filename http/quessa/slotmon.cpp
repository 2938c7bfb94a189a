// The slot monitor: every 5 s it follows the card type of each slot in the
// system database, loads the definition file of a newly inserted card (or
// empties the table of a removed one), and every fourth scan refreshes the
// slot alarm masks. A table is replaced only under its slot's exclusive
// guard, so no reader ever sees it half loaded or cleared.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "device/chassis.h"
#include "httpd.h"
#include "platform/clock.h"

namespace {

constexpr int64_t kScanPauseMs = 5000;
constexpr int kAlarmScanEvery = 4;
constexpr int kAdminRow = 2;  // the built-in administrator account

std::shared_mutex guards[kSysSlots + 1];

void replaceTable(int slot, const AttrCliTable& loaded) {
    std::unique_lock<std::shared_mutex> writing(slotTableGuard(slot));
    arrAttrCli[slot - 1] = loaded;
}

void cardRemoved(int slot) {
    auto empty = std::make_unique<AttrCliTable>();
    replaceTable(slot, *empty);
    HttpPageWriters& w = http_pages();
    if (w.clearCardCache) w.clearCardCache(slot);
    if (slotAlarmState) slotAlarmState[slot - 1] = 0;
}

void cardInserted(int slot, uint32_t type) {
    auto loaded = std::make_unique<AttrCliTable>();
    const char* model = chassis_map_type_to_name(type, system_compat);
    const char* file = model ? chassis_map_name_to_file(model, system_compat) : nullptr;
    if (file) {
        char path[128];
        std::snprintf(path, sizeof path, "%s/%s", kHttpDefDir, file);
        loaded->count = loadCliDefByParts(path, loaded->attr, DEF_MODE_SLOT, nullptr);
    }
    replaceTable(slot, *loaded);

    SysInfo fresh;
    if (http_reloadUsers(&http_sysinfo, &fresh) != 0) return;
    UserEntry admin{};
    std::memcpy(admin.name, fresh.user[kAdminRow].name, sizeof admin.name);
    if (getUserLogin(&fresh, &admin) >= 0)
        http_runWriter(http_pages().slotContents, &http_sysinfo, slot, &admin);
}

void scanSlot(int slot, int scan) {
    SysSlotEntry& entry = http_sysinfo.slot[slot - 1];
    uint32_t type = 0;
    if (db_GetCardTypeBySlot(dev_fd, &type, slot) == 0 && type != be32(entry.cardType)) {
        setBe32(entry.cardType, type);
        if (type == kCardTypeEmpty)
            cardRemoved(slot);
        else
            cardInserted(slot, type);
        db_GetCardInfoBySlot(dev_fd, &entry.info, slot);
    }
    const std::string vendor(http_sysinfo.oemVendor,
                             strnlen(http_sysinfo.oemVendor, sizeof http_sysinfo.oemVendor));
    if (vendor.find("ZelVanta") == std::string::npos)
        db_GetCardDisplayNameBySlot(dev_fd, entry.name, slot);
    HttpPageWriters& w = http_pages();
    if (be32(entry.cardType) != kCardTypeEmpty && scan % kAlarmScanEvery == 0 && slotAlarmState &&
        w.evalSlotAlarm)
        slotAlarmState[slot - 1] = w.evalSlotAlarm(slot);
}

}  // namespace

std::shared_mutex& slotTableGuard(int slot) {
    return guards[slot >= 0 && slot <= kSysSlots ? slot : 0];
}

void http_slotMonitorScan(int scan) {
    for (int slot = 1; slot <= max_num_slots; slot++) scanSlot(slot, scan);
}

void* http_slotMonitorThread(void*) {
    int scan = 1;
    for (;;) {
        plat::sleepMs(kScanPauseMs);
        if (dev_fd == -1) continue;
        http_slotMonitorScan(++scan);
    }
    return nullptr;
}
