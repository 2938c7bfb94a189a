// The page writers of the web interface and their shared helpers. Each
// writer takes its page lock (15 s at most), writes its page and returns
// 0, or -1 when the page was not (or not wholly) written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "device/sysdb.h"
#include "hub/hubutil.h"
#include "msg/defload.h"

// The custom label of a row, or its label when it has none.
std::string http_shownLabel(const AttrCli& a);
// The first line of a help text that holds "Syntax:", at most max
// characters; empty for any other help text.
std::string http_syntaxTitle(const char* help, size_t max);
// Whether the user's permission holds the write bit.
bool http_mayWrite(const UserEntry* user);

// The system command page (lock 2).
int http_genSysCommandPage(AttrCliTable* table, int count, UserEntry* user);

// The gateway frame page (lock 0) and its contents page (lock 1), which
// sets the chassis model and serial of the banner.
int http_genSysGatewayPage(AttrCliTable* table, int count, UserEntry* user);
int http_genSysGatewayiFramePage(AttrCliTable* table, int count, UserEntry* user);

// ---- slot alarm evaluation (slotalarm.cpp) ----
// The stored alarm mask of the slot; -1 for a slot out of range, a missing
// SysInfo or no mask array.
int32_t http_isSlotAlarm(const SysInfo* info, int slot);
// The alarm mask of the alarm rows that are not hidden; -1 for no rows.
int32_t http_scanAttrAlarms(const AttrCli* rows, int count, int slot, int system);
// The alarm mask of the card in the slot; -1 for an empty, unrecognised
// or undefined card, or a bad argument.
int32_t http_evalSlotAlarm(const SysInfo* info, int slot);
// The slot's attribute table emptied (count 0) under its guard, and only
// while the slot's card type is still 255 or 254.
void http_emptySlotTable(int slot);
// A copy of the slot's attribute table taken under its guard (empty for a
// slot out of range): page writers and slot commands read the copy, never
// the shared table.
std::unique_ptr<AttrCliTable> http_slotTableCopy(int slot);

// ---- hubs (hubstate.cpp) ----
// The hub records of the web server (hub h at h - 1), kept in step with the
// hub inventory file by http_vornSanityCheck; read them through
// http_hubView and their tables through a HubTableRef.
extern VornHubRecord vorn_ui[kHubRecords];
// The stored masks of hub h's ten slots at h - 1 (slot k at k - 1); null
// until http_vorn_init, and on the hub chassis itself.
extern std::atomic<std::atomic<int32_t>*> vornAlarmState[kHubRecords];
inline constexpr int kHubCardLine = 4;  // the card model line of hub cards

// The first hub a carrier card in the slot serves: a one-hub card (19) in
// slot n hub n, an eight-hub card (18) hub 1; -1 for any other card. The
// slot entries are read as copies (http_slotEntry).
int http_carrierHub(const SysInfo* info, int slot);
int http_carrierHubOf(uint32_t cardType, int slot);
// The last hub it serves: hub 8 behind an eight-hub card, the first behind
// a one-hub card; -1 for any other card.
int http_carrierLastHubOf(uint32_t cardType, int slot);
// The chassis slot a hub's requests carry: the eight-hub card's slot when
// one sits in the chassis, else the hub's own number.
int http_hubChassisSlot(const SysInfo* info, int hub);
// The records brought in step with the inventory file (ut_VornSanityCheck).
int http_vornSanityCheck();

// A copy of what a reader needs of a hub record (hub/hubutil.h).
HubView http_hubView(int hub);
// The model name of a hub card type ("Empty" for 255).
std::string http_hubCardName(uint32_t type);

// A reference of the holder's own to a pool entry, given back when it goes.
class HubTableRef {
   public:
    explicit HubTableRef(XmlPoolEntry* e) : e_(e) {}
    ~HubTableRef() {
        if (e_) hubTableRelease(e_);
    }
    HubTableRef(const HubTableRef&) = delete;
    HubTableRef& operator=(const HubTableRef&) = delete;
    const XmlPoolEntry* entry() const { return e_; }
    // The loaded table, or null (no entry, or nothing loaded).
    const AttrCliTable* get() const {
        return e_ && e_->table && e_->table->count > 0 ? e_->table : nullptr;
    }

   private:
    XmlPoolEntry* e_;
};

// The stored mask of a hub slot, set (nothing where the hub has no array)
// or read (-1 without an array or for a bad number).
void http_setVornMask(int hub, int hubSlot, int32_t mask);
int32_t http_vornMask(int hub, int hubSlot);
// The records cleared, the mask arrays made (zeroed), the records read; 0.
int http_vorn_init();

// The value text of a hub row (at most 63 characters), read through the
// server; a test puts its own reader in (null restores the server's).
using HubValueReader = std::string (*)(const AttrCli* row, int slot, int system);
void http_setHubValueReader(HubValueReader reader);
std::string http_hubValue(const AttrCli* row, int slot, int system);

// ---- hub alarm masks (hubalarm.cpp) ----
// The mask of the rows, every value from the server; -1 for no rows.
int32_t http_scanVornAttrAlarms(const AttrCli* rows, int count, int slot, int system);
// The card of a hub slot; -1 for a bad number or no loaded table.
int32_t http_evalVornSlotAlarm(int slot, int hub, int hubSlot);
// The hub's own alarms and its stored slot masks (the add-on banner); -1
// for a bad hub, 0 when its table is not loaded.
int32_t http_getVornAlarm(int slot, int hub);
// The hub and all its slots, storing each slot's accumulated mask (the
// slot monitor); -1 for a bad hub, 0 when its table is not loaded.
int32_t http_evalVornAlarm(int slot, int hub);

// ---- hub pages (hubpage.cpp) ----
// The add-on banner written into an open slot contents page; 0 or -1.
int http_genVORNLink(int fd, int hub);
// The hub page (lock 7), then its contents page, whose result is not taken.
int http_genVORNPage(SysInfo* info, int hub, UserEntry* user);
// The hub contents work copy (lock 8; a caller holding it writes at once).
int http_genVORNiFramePage(SysInfo* info, int hub, UserEntry* user);
// The hub-slot contents page, then the hub-slot page (lock 9).
int http_genVORNSlotPage(int slot, int hub, int hubSlot, UserEntry* user);
// The hub-slot contents page, written in place (lock 10).
int http_genVORNSlotiFramePage(int slot, int hub, int hubSlot, UserEntry* user);

// ---- status and alarm pages (statuspage.cpp, statusgetters.cpp) ----
// The frame page (lock 3) and the contents page (lock 4); status 1 the
// status pages, 0 the alarm pages.
int http_genSysStatusAlarmPage(SysInfo* info, int status, AttrCliTable* table, int count,
                               UserEntry* user);
int http_genSysStatusAlarmiFramePage(SysInfo* info, int status, AttrCliTable* table, int count,
                                     UserEntry* user);
// A system value read directly for the label (compared without regard to
// case): true with its text and the getter's result, false when no getter
// has that label. size 0 is the getter's own size.
bool http_internalValue(const char* label, size_t size, std::string* text, int* result);
// The getters: handle, buffer, size; 0 or -1.
int http_GetCommunityStringWrapper(int handle, char* buf, size_t size);
int http_GetTrapCommunityStringWrapper(int handle, char* buf, size_t size);
int http_GetTrapAddressWrapper(int handle, char* buf, size_t size);
int http_getSysDate(int handle, char* buf, size_t size);
int http_getSysDownloadStatus(int handle, char* buf, size_t size);

// ---- slot provisioning (provrows.cpp) ----
struct PageOut;
// The setting forms of a settable row of the slot, one per channel; 0, or
// -1 with nothing written for a missing row or table, an empty or an
// unusable spec.
int http_genProvisionChannelRows(PageOut& out, const AttrCli* row, int slot,
                                 const AttrCliTable* table);
// The Submit cell of a slot setting form.
void http_slotSubmitCell(PageOut& out);

// ---- slot pages (slotpage.cpp) ----
// The slot page (lock 5), then its contents page, then publishes it.
int http_genSlotPage(SysInfo* info, int slot, UserEntry* user);
// The contents work copy of the slot (lock 6; a caller that holds it
// already writes without a second wait).
int http_genSlotiFramePage(SysInfo* info, int slot, UserEntry* user);
// The provision section of a contents page; banner is set to 1 once the
// provision banner was written. 0, or -1 for a bad argument or a missing
// banner template.
int http_genProvisionSlotiFramePage(PageOut& out, SysInfo* info, int slot, int* banner,
                                    UserEntry* user);
