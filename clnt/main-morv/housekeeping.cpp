// The housekeeping thread: every 3 seconds it follows the cards in the
// chassis slots (a changed card type gets its model's table, swapped in
// whole) and, on a chassis that carries hub units, the hub inventory.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "device/chassis.h"
#include "device/sysdb.h"
#include "platform/clock.h"
#include "session.h"

namespace {

constexpr int64_t kPassPeriodMs = 3000;
constexpr const char* kDefDir = "/bin/Zelv/def/";

std::mutex stopMutex;
std::condition_variable stopAsked;
bool stopping = false;
pthread_t housekeeper;
bool started = false;

int dbCardType(int slot, uint32_t* type) {
    return db_GetCardTypeBySlot(dev_fd, type, slot);
}
int dbCardInfo(int slot, uint8_t* info) {
    return db_GetCardInfoBySlot(dev_fd, info, slot);
}
int dbDisplayName(int slot, char* name) {
    return db_GetCardDisplayNameBySlot(dev_fd, name, slot);
}

bool vendorIsOwn() {
    char vendor[sizeof clnt_sysinfo.oemVendor + 1] = {};
    std::memcpy(vendor, clnt_sysinfo.oemVendor, sizeof clnt_sysinfo.oemVendor);
    return std::strstr(vendor, "ZelVanta") != nullptr;
}

void* cliHouseKeepingThread(void*) {
    // The first pass ran before the thread started. Passes 3 s apart on
    // the steady clock; a pass that ran past the next start is followed by
    // a full period, not by the missed passes.
    plat::Periodic period(kPassPeriodMs);
    std::unique_lock<std::mutex> lock(stopMutex);
    for (;;) {
        // The steady clock and plat::monotonicMs are both CLOCK_MONOTONIC.
        const std::chrono::steady_clock::time_point due{
            std::chrono::milliseconds(period.advance())};
        if (stopAsked.wait_until(lock, due, [] { return stopping; })) break;
        lock.unlock();
        if (dev_fd >= 0) housekeepingPass(kSystemDatabaseSlots);
        lock.lock();
    }
    return nullptr;
}

// The slot's new type and table; its display name from db on a unit sold
// under another vendor's name.
int updateSlot(uint32_t type, int slot, const SlotSource& db) {
    if (slot < 1 || slot > max_num_slots) return -1;
    XmlPoolEntry* table = nullptr;
    if (type != kCardTypeEmpty) {
        const char* name = chassis_map_type_to_name(type, uint32_t(sys_compat));
        const char* file = name ? chassis_map_name_to_file(name, uint32_t(sys_compat)) : nullptr;
        // Loaded aside; readers go on with the old table until the swap.
        if (file) table = ut_insert_to_xml_pool((std::string(kDefDir) + file).c_str(), 1);
    }
    slotCommit(slot, type, table, true);
    if (vendorIsOwn()) return 0;
    char display[sizeof(SysSlotEntry::name) + 1] = {};
    if (db.displayName(slot, display) != 0) return -1;
    slotSetName(slot, display);
    return 0;
}

}  // namespace

const SlotSource kSystemDatabaseSlots = {dbCardType, dbCardInfo, dbDisplayName};

int update_slotAttrCli(uint32_t type, int slot) {
    return updateSlot(type, slot, kSystemDatabaseSlots);
}

void housekeepingPass(const SlotSource& db) {
    for (int n = 1; n <= max_num_slots; n++) {
        uint32_t type;
        if (db.cardType(n, &type) != 0) continue;
        // A card of no model of this line (254 among them) keeps the
        // slot's state and table.
        if (type != kCardTypeEmpty && !chassis_map_type_to_file(type, uint32_t(sys_compat)))
            continue;
        if (type == slotView(n).type) continue;
        updateSlot(type, n, db);
        vrn_updateCLIMenu(type);
        uint8_t info = 0;
        if (db.cardInfo(n, &info) == 0) slotSetInfo(n, info);
    }
    if (sys_compat != SYSTEM_COMPAT_VORN) vrn_houseCleaning();
}

void startHousekeepingThread() {
    // The first pass runs here, on the caller's thread: the tables of the
    // cards present are loaded before the session shows its first prompt,
    // so a line typed at once never finds its card's slot still empty.
    if (dev_fd >= 0) housekeepingPass(kSystemDatabaseSlots);
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopping = false;
    }
    started = startSessionThread(cliHouseKeepingThread, &housekeeper);
    if (!started) startupFailed(true);
}

void stopHousekeepingThread() {
    if (!started) return;
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopping = true;
    }
    stopAsked.notify_all();
    pthread_join(housekeeper, nullptr);
    started = false;
}
