// The slot monitor: every 5 s it follows the card type of each slot in the
// system database, loads the definition file of a newly inserted card (or
// empties the table of a removed one), and every fourth scan refreshes the
// slot alarm masks. A table is replaced only under its slot's exclusive
// guard, so no reader ever sees it half loaded or cleared. A slot page
// written while its card's identity read NA is written again on each scan
// until a page of that card reads it whole.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "device/chassis.h"
#include "httpd.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/thread.h"

namespace {

constexpr int64_t kScanPauseMs = 5000;
constexpr int kAlarmScanEvery = 4;
constexpr int kAdminRow = 2;  // the built-in administrator account

std::shared_mutex guards[kSysSlots + 1];

// Per slot, the card type whose page was last written with an identity
// text NA; kNoneDue when no page is due again. A writer clears only its own
// card type's mark, so a page of a card pulled meanwhile clears nothing.
constexpr uint32_t kNoneDue = 0xffffffffu;
std::atomic<uint32_t> identityDue[kSysSlots + 1];
struct DueInit {
    DueInit() {
        for (auto& d : identityDue) d = kNoneDue;
    }
} dueInit;

std::atomic<uint32_t>& dueOf(int slot) {
    return identityDue[slot >= 0 && slot <= kSysSlots ? slot : 0];
}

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

// Writes the slot's contents work copy as the built-in administrator (the
// writer takes the contents page lock, so a page request publishes either
// the earlier page or this one whole).
void writeSlotPage(int slot) {
    SysInfo fresh;
    if (http_reloadUsers(&http_sysinfo, &fresh) != 0) return;
    UserEntry admin{};
    std::memcpy(admin.name, fresh.user[kAdminRow].name, sizeof admin.name);
    if (getUserLogin(&fresh, &admin) >= 0)
        http_runWriter(http_pages().slotContents, &http_sysinfo, slot, &admin);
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
    writeSlotPage(slot);
}

// The monitor is the one writer of the slot entries: it changes one only
// under the slot's exclusive guard, and reads its own entries without it.
void scanSlot(int slot, int scan) {
    SysSlotEntry& entry = http_sysinfo.slot[slot - 1];
    uint32_t type = 0;
    const bool changed =
        db_GetCardTypeBySlot(dev_fd, &type, slot) == 0 && type != be32(entry.cardType);
    if (changed) {
        {
            std::unique_lock<std::shared_mutex> writing(slotTableGuard(slot));
            setBe32(entry.cardType, type);
        }
        // A card removed or replaced: no page of the card before is due.
        dueOf(slot) = kNoneDue;
        if (type == kCardTypeEmpty)
            cardRemoved(slot);
        else
            cardInserted(slot, type);
        auto info = entry.info;
        db_GetCardInfoBySlot(dev_fd, &info, slot);
        std::unique_lock<std::shared_mutex> writing(slotTableGuard(slot));
        entry.info = info;
    }
    const std::string vendor(http_sysinfo.oemVendor,
                             strnlen(http_sysinfo.oemVendor, sizeof http_sysinfo.oemVendor));
    if (vendor.find("ZelVanta") == std::string::npos) {
        char name[sizeof entry.name];
        std::memcpy(name, entry.name, sizeof name);
        db_GetCardDisplayNameBySlot(dev_fd, name, slot);
        std::unique_lock<std::shared_mutex> writing(slotTableGuard(slot));
        std::memcpy(entry.name, name, sizeof name);
    }
    // A page just written for a new card is not written twice in a scan.
    const uint32_t now = be32(entry.cardType);
    if (!changed && now != kCardTypeEmpty && now != kCardTypeUnknown && http_slotPageDue(slot, now))
        writeSlotPage(slot);
    HttpPageWriters& w = http_pages();
    if (be32(entry.cardType) != kCardTypeEmpty && scan % kAlarmScanEvery == 0 && slotAlarmState &&
        w.evalSlotAlarm)
        slotAlarmState[slot - 1] = w.evalSlotAlarm(slot);
}

}  // namespace

std::shared_mutex& slotTableGuard(int slot) {
    return guards[slot >= 0 && slot <= kSysSlots ? slot : 0];
}

SysSlotEntry http_slotEntry(int slot) {
    if (slot < 1 || slot > kSysSlots) return SysSlotEntry{};
    std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
    return http_sysinfo.slot[slot - 1];
}

uint32_t http_slotCardType(int slot) {
    return be32(http_slotEntry(slot).cardType);
}

void http_noteSlotPageIdentity(int slot, uint32_t type, bool notGiven) {
    if (slot < 1 || slot > kSysSlots) return;
    if (notGiven) {
        dueOf(slot) = type;
        return;
    }
    uint32_t mine = type;
    dueOf(slot).compare_exchange_strong(mine, kNoneDue);
}

bool http_slotPageDue(int slot, uint32_t type) {
    return slot >= 1 && slot <= kSysSlots && type != kNoneDue && dueOf(slot) == type;
}

void http_startSlotMonitor() {
    // Every slot starts as not yet seen, written before the monitor that
    // follows the slots runs.
    if (system_compat == SYSTEM_COMPAT_MORVESSA || system_compat == SYSTEM_COMPAT_VORN ||
        system_compat == SYSTEM_COMPAT_ONDESSA)
        for (int slot = 1; slot <= max_num_slots; slot++)
            setBe32(http_sysinfo.slot[slot - 1].cardType, 255);
    plat::startThreadOrAbort(http_slotMonitorThread, nullptr, "http_slotMonitorThread failed");
}

void http_slotMonitorScan(int scan) {
    for (int slot = 1; slot <= max_num_slots; slot++) scanSlot(slot, scan);
}

void* http_slotMonitorThread(void*) {
    int scan = 1;
    plat::Periodic period(kScanPauseMs);  // a period of the steady clock, whatever a scan took
    for (;;) {
        period.wait();
        if (dev_fd == -1) continue;
        http_slotMonitorScan(++scan);
    }
    return nullptr;
}
