// Hub utilities: the reader and writer of one field of the hub inventory
// file, the file's creation by the line-card daemon, the hub records of the
// craft interface and the web server with their reference-counted
// definition tables (the pool), the reconciliation of the records with the
// file, and the listings of the command core.
//
// Threads: one mutex (hubPoolMutex) guards the records and the pool list.
// The reconciliation changes records under it; a reader takes its own
// reference to a table under it (hubTableAcquire) and drops it when done
// (hubTableRelease), so an entry a reader holds is never freed under it.
#pragma once

#include <cstdint>
#include <mutex>

#include "hub/inventory.h"
#include "msg/defload.h"

// ---- the inventory file ----

// Reads (write 0) or writes (write non-zero) one field of hub line hub
// (1 to 8): field 0 the hub name, 1 to 10 the card types of the hub slots.
// A read copies the field's word into text (17 bytes of room); a write
// refuses a text wider than its field. 0, or -1 (bad argument, no file, a
// line too short).
int ut_SetGetInfoByHubSlot(int hub, int field, char* text, int write);
// Creates the file anew, whole: every hub "Empty", every hub slot "255".
int hubInventoryCreate();

// ---- the pool ----

struct XmlPoolEntry {
    uint32_t refcount;
    XmlPoolEntry* prev;
    XmlPoolEntry* next;
    AttrCliTable* table;
};

extern XmlPoolEntry* xml_pool;
extern const int32_t basecode_common_inclusion[];

std::recursive_mutex& hubPoolMutex();

// A new entry with count 1 and the table of path (mode 0 a hub unit's, with
// basecode_common_inclusion; mode 1 a card's); nullptr without memory.
XmlPoolEntry* ut_insert_to_xml_pool(const char* path, int mode);
// One holder less; at 0 the entry is unlinked and freed. -1 when the count
// is already 0.
int ut_remove_from_xml_pool(XmlPoolEntry* entry);
// Number of entries in the pool list (tests).
int hubPoolSize();

// ---- the hub records ----

inline constexpr int kHubRecords = kHubsPerProxy;  // one record per hub
inline constexpr uint32_t kHubTypePresent = 16;
inline constexpr const char* kHubDefPath = "/bin/Zelv/def/Vorn.xml";

struct VornHubSlotUi {
    uint32_t present;   // 1 while a card sits in the slot (not covered)
    uint32_t cardType;  // CardType of the hub line, 255 empty
    XmlPoolEntry* table;
};

struct VornHubRecord {
    uint32_t type;  // 255 absent, 16 present
    char name[kHubNameWidth + 1];
    XmlPoolEntry* hubTable;
    VornHubSlotUi slot[kHubSlots];  // hub slot k at k - 1
};

using HubAttrCallback = int (*)(int hub, int hubSlot, uint32_t type, VornHubRecord* records,
                                const char* path);

// Every record absent, no tables (records: kHubRecords of them).
void hubRecordsInit(VornHubRecord* records);
// Gives the record of hub (1 to 8) and hub slot (0 the hub) its table for
// type, or releases it for 255. 0 or -1.
int vrn_update_VornAttrUI(int hub, int hubSlot, uint32_t type, VornHubRecord* records,
                          const char* path);
// Brings the records in step with the inventory file: 0; -1 for a null
// argument, no file or an unreadable hub-slot field; -3 for an unreadable
// hub name.
int ut_VornSanityCheck(VornHubRecord* records, const char* path, HubAttrCallback callback);

// A reference of the caller's own to the table of hub (1 to 8) and hub slot
// (0 the hub), or nullptr; give it back with hubTableRelease.
XmlPoolEntry* hubTableAcquire(VornHubRecord* records, int hub, int hubSlot);
void hubTableRelease(XmlPoolEntry* entry);

// A copy of what a reader needs of a hub record, taken under the pool's
// mutex, so that no lock is held while it is used.
struct HubView {
    uint32_t type = 255;
    char name[kHubNameWidth + 1] = "";
    uint32_t present[kHubSlots] = {};
    uint32_t cardType[kHubSlots] = {};
};
// The view of hub (1 to 8) of records; an absent view for another number.
HubView hubViewOf(const VornHubRecord* records, int hub);

// ---- listings of the command core ----

// Prints the supported model names of the chassis lines of mask.
int ut_doModuleSupport(uint32_t mask);
// Lists the labels of table: mode 0 the visible rows, 1 the hidden ones.
int ut_printMenuHelp(const AttrCliTable* table, int mode);
// Prints the help of the row whose label is word (any case): 0, or -1.
int ut_printMenuHelpWithMatch(const AttrCliTable* table, const char* word);
