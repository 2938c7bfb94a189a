// The hub records of the line-card daemon: for every proxy card in slots 1
// to 8, its hubs and their hub slots with types, identity texts, alarm
// masks and a small database of reported values. One mutex guards them;
// it is never held across a module exchange.
#pragma once

#include <cstdint>
#include <mutex>

#include "hub/address.h"
#include "hub/inventory.h"
#include "lc.h"

inline constexpr int kProxySlots = 8;
inline constexpr int kHubDbEntries = 6;
inline constexpr int kHubSlotDbEntries = 25;

struct ModuleDbEntry {
    uint16_t opcode;  // 0: free
    uint8_t index;
    char value[11];
};

struct VornHubSlotUnit {
    uint32_t cardType;
    uint8_t width;
    uint8_t alarmMask[4];
    char serial[16], model[16], software[6], hardware[6];
    ModuleDbEntry database[kHubSlotDbEntries];
    uint32_t stamp;
};

struct VornHubUnit {
    uint32_t cardType;
    char serial[16], model[16], software[6], hardware[6];
    uint32_t online;
    uint8_t alarmMask[4];
    ModuleDbEntry database[kHubDbEntries];
    VornHubSlotUnit slot[kHubSlots];
    uint32_t stamp;
};

struct VornProxyRecord {
    uint32_t proxyType;  // 255 none, 18 up to eight hubs, 19 one hub
    VornHubUnit hub[kHubsPerProxy];
};

extern VornProxyRecord vorn_proxy[kProxySlots];

// The hubs a proxy card of the type serves, 1 to this number (0 for no
// proxy card).
inline int lcHubsOf(uint32_t proxyType) {
    return proxyType == kCardTypeHubProxy8 ? kHubsPerProxy : proxyType == kCardTypeHubProxy ? 1 : 0;
}
std::mutex& lcHubMutex();

// Hub address of a unit (the system field): line, hub slot (0 the hub).
inline int lcHubAddress(int line, int hubSlot) {
    return hubAddressWord(line, hubSlot);
}
// Inventory line of a hub: the proxy's slot for type 19, else the hub.
int lcHubLine(int slot, int hub);

const _MsgBuf* lc_vrn_QueryIntf(int slot, int hub, uint32_t opcode, int write, const void* payload,
                                size_t length, ModReply* reply);
// Address word of a hub frame for hub behind the proxy card in slot.
uint16_t lcHubFrameAddress(int slot, int hub);
// True when an answer is hub's whole-unit list (kind 1) from the proxy
// card in slot.
bool lcHubAnswerGood(const _MsgBuf* f, int slot, int hub);
int lc_vrn_updateCardTypeInventory(int slot, int hub, const uint8_t* answer, size_t length);
void lc_vrn_resetProxy(int slot);
// With the hub mutex held: the presence check refused the card in slot (a
// refusal lasts until the card is pulled).
bool lcProxyRefusedLocked(int slot);
void lc_vrn_resetHub(int slot, int hub);
void lc_vrn_resetHubSlot(int slot, int hub, int hubSlot);

int lc_vrn_databaseUpdate(VornProxyRecord* record, int slot, int hub, uint32_t opcode,
                          const uint8_t* answer, size_t length, int notify);
void lc_vrn_ProcessAlarmPerDatabaseUpdate(VornProxyRecord* record, int slot, int hub, int unit,
                                          uint32_t opcode, const char* oldValue,
                                          const char* newValue, int index);
int lc_vrn_ProcessAlarmMask(int slot, int hub);
int lc_vrn_getDatabase(VornProxyRecord* record, int hub, int unit, int index, uint32_t opcode,
                       char* out, size_t size);
