// The slot state that the housekeeping thread keeps and the prompt thread
// reads: the slot entries of clnt_sysinfo and one table per slot.
//
// A slot's table is an entry of the definition-table pool: the
// housekeeping loads a new table aside, then swaps it in whole under
// hubPoolMutex() and gives the old one back; a reader takes a reference of
// its own under the same mutex, so a table stays whole and allocated for
// as long as a command uses it, however long its listing takes.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "session.h"

namespace {

XmlPoolEntry* tables[kSysSlots] = {};

bool inRange(int slot) {
    return slot >= 1 && slot <= max_num_slots && slot <= kSysSlots;
}

}  // namespace

SlotView slotView(int slot) {
    SlotView v;
    if (!inRange(slot)) return v;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    const SysSlotEntry& e = clnt_sysinfo.slot[slot - 1];
    v.type = be32(e.cardType);
    v.info = e.info;
    const char* name =
        chassis_get_card_display_name(slot, v.type, &clnt_sysinfo, uint32_t(sys_compat));
    std::snprintf(v.name, sizeof v.name, "%s", name ? name : "Unknown");
    return v;
}

XmlPoolEntry* slotTableAcquire(int slot) {
    if (!inRange(slot)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    XmlPoolEntry* e = tables[slot - 1];
    if (e) e->refcount++;
    return e;
}

void slotCommit(int slot, uint32_t type, XmlPoolEntry* table, bool replaceTable) {
    if (!inRange(slot)) {
        if (table) ut_remove_from_xml_pool(table);
        return;
    }
    XmlPoolEntry* old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
        setBe32(clnt_sysinfo.slot[slot - 1].cardType, type);
        if (replaceTable) {
            old = tables[slot - 1];
            tables[slot - 1] = table;
        }
    }
    if (old) ut_remove_from_xml_pool(old);  // freed here unless a reader holds it
}

void slotSetInfo(int slot, uint8_t info) {
    if (!inRange(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    clnt_sysinfo.slot[slot - 1].info = info;
}

void slotSetName(int slot, const char* name) {
    if (!inRange(slot) || !name) return;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    SysSlotEntry& e = clnt_sysinfo.slot[slot - 1];
    std::memset(e.name, 0, sizeof e.name);
    std::strncpy(e.name, name, sizeof e.name);
}

void slotsReset() {
    XmlPoolEntry* old[kSysSlots];
    {
        std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
        for (int i = 0; i < kSysSlots; i++) {
            old[i] = tables[i];
            tables[i] = nullptr;
            setBe32(clnt_sysinfo.slot[i].cardType, kCardTypeEmpty);
            clnt_sysinfo.slot[i].info = 0;
        }
    }
    for (XmlPoolEntry* e : old)
        if (e) ut_remove_from_xml_pool(e);
}

bool anyProxyCard() {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    for (int s = 1; s <= max_num_slots && s <= kSysSlots; s++) {
        uint32_t t = be32(clnt_sysinfo.slot[s - 1].cardType);
        if (t == kCardTypeHubProxy8 || t == kCardTypeHubProxy) return true;
    }
    return false;
}
