// The page writers of the web interface and their shared helpers. Each
// writer takes its page lock (15 s at most), writes its page and returns
// 0, or -1 when the page was not (or not wholly) written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/sysdb.h"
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
// The slot's attribute table emptied (count 0), under its guard.
void http_emptySlotTable(int slot);
// A copy of the slot's attribute table taken under its guard (empty for a
// slot out of range): page writers read the copy, never the shared table.
std::unique_ptr<AttrCliTable> http_slotTableCopy(int slot);

// ---- hub halves (hubhooks.cpp; the hub stage fills them) ----
int32_t http_evalVornAlarm(int slot, int hub);
int http_genVORNLink(int fd, int hub);
int http_genVORNPage(SysInfo* info, int hub, UserEntry* user);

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
