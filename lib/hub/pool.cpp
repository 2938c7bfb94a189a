// The definition-table pool: one loaded table per hub definition and card
// type, shared by every hub record that uses it and freed with its last
// holder; and the records' tables given and taken back.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "device/chassis.h"
#include "hub/hubutil.h"

// Links each loaded table into one doubly linked list and counts its holders, with a single
// recursive mutex over the list, the counts and the records' table pointers. A change enters
// through vrn_update_VornAttrUI, which goes to the hub table or to one slot; a table already in
// use elsewhere gains a holder, otherwise a new one is loaded and linked at the head. Readers take
// a holding of their own with hubTableAcquire and return it with hubTableRelease, so a table can
// outlive its place in the record. Type 255 stands for none.
XmlPoolEntry* xml_pool = nullptr;
const int32_t basecode_common_inclusion[] = {200, 390, 704, 705, 800, -1};

std::recursive_mutex& hubPoolMutex() {
    // Must be recursive: vrn_update_VornAttrUI holds it while ut_remove_from_xml_pool locks it
    // again on the same thread.
    static std::recursive_mutex m;
    return m;
}

XmlPoolEntry* ut_insert_to_xml_pool(const char* path, int mode) {
    if (!path) return nullptr;
    auto* table = new (std::nothrow) AttrCliTable{};
    auto* entry = table ? new (std::nothrow) XmlPoolEntry{} : nullptr;
    if (!entry) {
        delete table;
        return nullptr;
    }
    // The entry is still private here, so only the linking below needs the lock. Mode 0, used for
    // hub tables, passes the inclusion list; mode 1, used for card tables, passes none.
    table->count = loadCliDefByParts(path, table->attr, mode == 0 ? 0 : 1,
                                     mode == 0 ? basecode_common_inclusion : nullptr);
    entry->refcount = 1;
    entry->table = table;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    entry->next = xml_pool;
    if (xml_pool) xml_pool->prev = entry;
    xml_pool = entry;
    return entry;
}

int ut_remove_from_xml_pool(XmlPoolEntry* entry) {
    if (!entry) return -1;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    if (entry->refcount == 0) return -1;
    // With two holders the count goes from 2 to 1 and the entry stays linked. The last holder
    // takes it to 0, and the entry leaves the list before it is deleted, so the caller must drop
    // its pointer.
    if (--entry->refcount > 0) return 0;
    if (entry->prev) entry->prev->next = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    if (xml_pool == entry) xml_pool = entry->next;
    delete entry->table;
    delete entry;
    return 0;
}

int hubPoolSize() {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    int n = 0;
    for (XmlPoolEntry* e = xml_pool; e; e = e->next) n++;
    return n;
}

void hubRecordsInit(VornHubRecord* records) {
    if (!records) return;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    for (int h = 0; h < kHubRecords; h++) {
        VornHubRecord& r = records[h];
        // Overwrites table pointers without giving them back, so this belongs before the records
        // hold any.
        r = VornHubRecord{};
        r.type = 255;
        for (VornHubSlotUi& s : r.slot) s.cardType = 255;
    }
}

namespace {

void release(XmlPoolEntry*& held) {
    if (held) ut_remove_from_xml_pool(held);
    held = nullptr;
}

// The first other hub slot of this card type that holds a table; slots
// covered by a wide card hold none and are passed over.
XmlPoolEntry* sharedSlotTable(VornHubRecord* records, const VornHubSlotUi* target, uint32_t type) {
    for (int h = 0; h < kHubRecords; h++)
        for (VornHubSlotUi& s : records[h].slot)
            if (&s != target && s.cardType == type && s.table) return s.table;
    return nullptr;
}

int updateSlot(VornHubRecord* records, VornHubSlotUi& target, uint32_t type) {
    if (type == 255) {
        if (!target.table) return 0;
        if (ut_remove_from_xml_pool(target.table) != 0) return -1;
        target.table = nullptr;
        target.cardType = 255;
        target.present = 0;
        return 0;
    }
    // A card replaced without an empty slot between gives its table back first.
    if (target.table && target.cardType != type) release(target.table);
    // The same type again keeps its table and its count, so repeating an update adds no holder.
    if (!target.table) {
        if (XmlPoolEntry* shared = sharedSlotTable(records, &target, type)) {
            shared->refcount++;
            target.table = shared;
        } else {
            const char* file = chassis_map_type_to_file(type, 4);
            if (!file) return -1;
            std::string path = std::string("/bin/Zelv/def/") + file;
            target.table = ut_insert_to_xml_pool(path.c_str(), 1);
        }
    }
    target.cardType = type;
    target.present = 1;
    return 0;
}

int updateHub(VornHubRecord* records, VornHubRecord& target, uint32_t type, const char* path) {
    if (type == 255) {
        if (!target.hubTable) return 0;
        if (ut_remove_from_xml_pool(target.hubTable) != 0) return -1;
        target.hubTable = nullptr;
        target.type = 255;
        return 0;
    }
    XmlPoolEntry* found = nullptr;
    // The search includes the target itself and ignores the path: a hub table in use by one hub
    // serves the others too.
    for (int h = 0; h < kHubRecords && !found; h++)
        if (records[h].hubTable && records[h].hubTable->refcount > 0) found = records[h].hubTable;
    // Without this return a sole holder would free the table in release and then raise the count
    // of deleted memory.
    if (found && found == target.hubTable) {
        target.type = type;
        return 0;
    }
    release(target.hubTable);
    if (found) {
        found->refcount++;
        target.hubTable = found;
    } else {
        target.hubTable = ut_insert_to_xml_pool(path, 0);
    }
    target.type = type;
    return 0;
}

}  // namespace

int vrn_update_VornAttrUI(int hub, int hubSlot, uint32_t type, VornHubRecord* records,
                          const char* path) {
    if (hub < 1 || hub > kHubRecords || hubSlot < 0 || hubSlot > kHubSlots || !path || !records)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    VornHubRecord& r = records[hub - 1];
    if (hubSlot == 0) return updateHub(records, r, type, path);
    return updateSlot(records, r.slot[hubSlot - 1], type);
}

XmlPoolEntry* hubTableAcquire(VornHubRecord* records, int hub, int hubSlot) {
    if (!records || hub < 1 || hub > kHubRecords || hubSlot < 0 || hubSlot > kHubSlots)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    VornHubRecord& r = records[hub - 1];
    XmlPoolEntry* e = hubSlot == 0 ? r.hubTable : r.slot[hubSlot - 1].table;
    // Counted under the lock, so a later update can drop the record's holding while the caller
    // still reads the table.
    if (e) e->refcount++;
    return e;
}

void hubTableRelease(XmlPoolEntry* entry) {
    ut_remove_from_xml_pool(entry);
}

HubView hubViewOf(const VornHubRecord* records, int hub) {
    HubView v;
    if (hub < 1 || hub > kHubRecords) return v;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    const VornHubRecord& r = records[hub - 1];
    v.type = r.type;
    std::memcpy(v.name, r.name, sizeof v.name);
    v.name[kHubNameWidth] = '\0';
    for (int s = 0; s < kHubSlots; s++) {
        v.present[s] = r.slot[s].present;
        v.cardType[s] = r.slot[s].cardType;
    }
    return v;
}
