// Hub proxy cards: acceptance and release of a proxy card, the hub
// exchange through it, and a hub's inventory (Topology) answer applied to
// the records and the inventory file with presence notifications.
#include <cstdio>
#include <cstring>
#include <string>

#include "hub.h"
#include "hub/hubutil.h"
#include "msg/commxml.h"
#include "msg/systype.h"
#include "platform/log.h"

// Keeps the state of the hubs behind proxy cards twice: in vorn_proxy for this program and,
// through writeField, in an inventory file for others. lc_vrn_init must run first; lc_vrn_Presence
// then stores a card's type, which decides the record and the file line that later calls use.
// Answers fetched with lc_vrn_QueryIntf can be matched by lcHubAnswerGood and applied by
// lc_vrn_updateCardTypeInventory, which sends a notification for each changed type. The reset
// functions empty record and line together. One mutex guards the records and the refusal flags.
VornProxyRecord vorn_proxy[kProxySlots];

namespace {

// Slots whose card the presence check refused; kept until the card is
// pulled, so that the card is never adopted later. Under the hub mutex.
bool proxyRefused[kProxySlots];

}  // namespace

// Not recursive: the public reset functions lock it themselves, so code already holding it must
// use resetHubLocked instead. Being a local static, it is constructed on first use.
std::mutex& lcHubMutex() {
    static std::mutex m;
    return m;
}

namespace {

constexpr uint32_t kOpCardPresence = 30;

bool proxyType(uint32_t t) {
    return t == kCardTypeHubProxy8 || t == kCardTypeHubProxy;
}

// Text longer than kHubNameWidth is cut to fit. A failed write is only logged, so the record can
// be ahead of the file.
void writeField(int line, int field, const char* text) {
    char buf[kHubNameWidth + 1];
    std::snprintf(buf, sizeof buf, "%s", text);
    if (ut_SetGetInfoByHubSlot(line, field, buf, 1) != 0)
        plat::logMsg(LOG_ERR, "hub inventory: line %d field %d not written\n", line, field);
}

// Zeroing alone does not mark the slot empty; the type has to be set to kCardTypeEmpty as well.
void clearHubSlot(VornHubSlotUnit& u) {
    u = VornHubSlotUnit{};
    u.cardType = kCardTypeEmpty;
}

// Called with the hub mutex held.
void resetHubLocked(int slot, int hub) {
    VornHubUnit& h = vorn_proxy[slot - 1].hub[hub - 1];
    h = VornHubUnit{};
    h.cardType = kCardTypeEmpty;
    for (VornHubSlotUnit& u : h.slot) clearHubSlot(u);
    const int line = lcHubLine(slot, hub);
    writeField(line, 0, kHubNameEmpty);
    for (int k = 1; k <= kHubSlots; k++) writeField(line, k, kHubSlotEmpty);
}

}  // namespace

int lcHubLine(int slot, int hub) {
    if (slot >= 1 && slot <= kProxySlots && vorn_proxy[slot - 1].proxyType == kCardTypeHubProxy)
        return slot;
    return hub;
}

void lc_vrn_init() {
    std::lock_guard<std::mutex> lock(lcHubMutex());
    std::memset(vorn_proxy, 0, sizeof vorn_proxy);
    std::memset(proxyRefused, 0, sizeof proxyRefused);
    // The records stand without the file: a failed inventory write costs
    // the other programs their view, never the supervision its records.
    if (hubInventoryCreate() != 0) plat::logFault(LOG_ERR, "lc_vrn_init", __LINE__, errno);
    for (VornProxyRecord& p : vorn_proxy) {
        p.proxyType = kCardTypeEmpty;
        for (VornHubUnit& h : p.hub) {
            h.cardType = kCardTypeEmpty;
            for (VornHubSlotUnit& u : h.slot) u.cardType = kCardTypeEmpty;
        }
    }
}

void lc_vrn_resetHubSlot(int slot, int hub, int hubSlot) {
    if (slot < 1 || slot > kProxySlots || hub < 1 || hub > kHubsPerProxy || hubSlot < 1 ||
        hubSlot > kHubSlots)
        return;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    clearHubSlot(vorn_proxy[slot - 1].hub[hub - 1].slot[hubSlot - 1]);
    writeField(lcHubLine(slot, hub), hubSlot, kHubSlotEmpty);
}

void lc_vrn_resetHub(int slot, int hub) {
    if (slot < 1 || slot > kProxySlots || hub < 1 || hub > kHubsPerProxy) return;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    resetHubLocked(slot, hub);
}

void lc_vrn_resetProxy(int slot) {
    if (slot < 1 || slot > kProxySlots) return;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    VornProxyRecord& p = vorn_proxy[slot - 1];
    const int hubs = lcHubsOf(p.proxyType);
    if (hubs == 0) return;
    // The type is cleared only after this loop, because resetHubLocked finds each file line
    // through lcHubLine, which still needs the old type.
    for (int h = 1; h <= hubs; h++) resetHubLocked(slot, h);
    p.proxyType = kCardTypeEmpty;
}

bool lcProxyRefusedLocked(int slot) {
    return slot >= 1 && slot <= kProxySlots && proxyRefused[slot - 1];
}

// Returns 0 for an accepted or removed card and -1 for a refused card, a foreign type or a slot
// out of range.
int lc_vrn_Presence(int slot, uint32_t type, BoardInfo*) {
    if (slot < 1 || slot > max_num_slots || slot > kProxySlots) return -1;
    if (type == kCardTypeEmpty) {
        {
            // This scope ends before lc_vrn_resetProxy, which takes the same mutex and would
            // otherwise deadlock.
            std::lock_guard<std::mutex> lock(lcHubMutex());
            proxyRefused[slot - 1] = false;
        }
        lc_vrn_resetProxy(slot);
        return 0;
    }
    if (!proxyType(type)) return -1;
    bool refuse = false;
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        int hubs = 0;
        // A refusal sticks: repeated calls for the same card fail, even if the conflict has gone,
        // until the slot is reported empty.
        if (proxyRefused[slot - 1]) refuse = true;
        for (int s = 1; s <= kProxySlots; s++) {
            const VornProxyRecord& p = vorn_proxy[s - 1];
            // A kCardTypeHubProxy8 card must be the only proxy, whichever came first, while
            // several kCardTypeHubProxy cards may stand side by side.
            if (s != slot && p.proxyType == kCardTypeHubProxy8) refuse = true;
            if (s != slot && type == kCardTypeHubProxy8 && p.proxyType == kCardTypeHubProxy)
                refuse = true;
            for (const VornHubUnit& h : p.hub) hubs += h.cardType != kCardTypeEmpty;
        }
        if (hubs > kHubsPerProxy) refuse = true;
        proxyRefused[slot - 1] = refuse;
        if (!refuse) {
            VornProxyRecord& p = vorn_proxy[slot - 1];
            p.proxyType = type;
            for (int h = 0; h < lcHubsOf(type); h++) p.hub[h].online = 1;
        }
    }
    if (refuse) {
        const char* name = chassis_map_type_to_name(type, SYSTEM_COMPAT_MORVESSA);
        sendTrap(kOpCardPresence, 1, NOTIFY_START, "Major", name ? name : "Unknown", slot,
                 SYSTEM_COMPAT_MORVESSA);
        return -1;
    }
    return 0;
}

// Call without the hub mutex, since the exchange may wait for an answer. Null means a bad argument
// or no usable answer.
const _MsgBuf* lc_vrn_QueryIntf(int slot, int hub, uint32_t opcode, int write, const void* payload,
                                size_t length, ModReply* reply) {
    if (slot < 0 || slot > max_num_slots || !reply) return nullptr;
    _MsgBuf header{};
    header.setAddress(MsgAddress{lcHubFrameAddress(slot, hub)});
    header.setOpcode(uint16_t(opcode));
    header.setCommand(write ? kMsgCmdSet : kMsgCmdGet);
    return QueryIntf_LowLevel(slot, &header, payload, length, reply);
}

// The hub number and the proxy card's slot (on every chassis with hubs:
// the slot is all that tells two proxy cards apart), channel 1, kind 4.
uint16_t lcHubFrameAddress(int slot, int hub) {
    return MsgAddress::make(hub, slot, kMsgChanSerial, kMsgKindHub).raw;
}

bool lcHubAnswerGood(const _MsgBuf* f, int slot, int hub) {
    if (!f) return false;
    const MsgAddress a = f->address();
    // Only the low four bits are compared, so hub 17 would match an answer from hub 1.
    return a.hubId() == (hub & 15) && a.slot() == (slot & 15) && a.kind() == kMsgKindUnitList;
}

// Returns 1 when a type changed, 0 when none did and -1 for bad arguments or a malformed entry.
// Entries ahead of the malformed one stay applied.
int lc_vrn_updateCardTypeInventory(int slot, int hub, const uint8_t* a, size_t n) {
    if (slot < 1 || slot > max_num_slots || slot > kProxySlots || hub < 1 || hub > kHubsPerProxy ||
        !a || n < 1 || a[0] == 0)
        return -1;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    VornProxyRecord& p = vorn_proxy[slot - 1];
    // A kCardTypeHubProxy card has a single hub, kept in the first record whatever hub number is
    // passed.
    VornHubUnit& h = p.hub[p.proxyType == kCardTypeHubProxy ? 0 : hub - 1];
    const int line = lcHubLine(slot, hub);
    int result = 0, skip = 0;
    bool resetAfter = false;
    size_t at = 1;
    for (int e = 0; e < a[0]; e++) {
        // {hub slot, flags, type, blank, name, zero}, never read past the answer.
        if (at + 4 > n) {
            result = -1;
            break;
        }
        const int k = a[at];
        // The top two flag bits give the width in slots, 0 to 3: 0x80 gives 2.
        const int width = a[at + 1] >> 6;
        uint32_t type = a[at + 2];
        if (k > kHubSlots || a[at + 3] != ' ') {
            result = -1;
            break;
        }
        const char* name = reinterpret_cast<const char*>(a + at + 4);
        const size_t nameLen = strnlen(name, n - at - 4);
        // With n = 8 and at = 1, a name filling bytes 5 to 7 has length 3; 1 + 4 + 3 reaches n, so
        // the entry is rejected.
        if (at + 4 + nameLen >= n) {
            result = -1;  // no terminating zero within the answer
            break;
        }
        at += 4 + nameLen + 1;
        std::string model;
        // Type byte and name together may select a fuller type code; a negative result keeps the
        // byte and looks up a model name for it.
        int full = is_chassis_type_extension(type, name, SYSTEM_COMPAT_VORN);
        if (full >= 0) {
            type = uint32_t(full);
            model = name;
        } else {
            const char* m = chassis_map_type_to_name(type, SYSTEM_COMPAT_VORN);
            model = m ? m : "Unknown";
        }
        const std::string typeText = std::to_string(type);
        char note[64];
        std::snprintf(note, sizeof note, "%s %u", model.c_str(), type);
        // Entry 0 describes the hub itself. Its name is written every time, but the notification
        // goes out only when the type changes.
        if (k == 0) {
            char field[kHubNameWidth + 1];
            std::snprintf(field, sizeof field, "%s", model.c_str());  // cut to 16
            writeField(line, 0, field);
            if (h.cardType != type) {
                h.cardType = type;
                sendTrap(kOpCardPresence, 1, NOTIFY_START, "Normal", note, slot,
                         lcHubAddress(line, 0));
                if (type == kCardTypeEmpty)
                    resetAfter = true;
                else
                    h.online = 1;
                result = 1;
            }
            continue;
        }
        VornHubSlotUnit& u = h.slot[k - 1];
        bool resetSlot = false;
        if (type == kCardTypeEmpty) {
            // Empty entries right after a wide card are slots it covers. A card of width 3 in slot
            // 2 sets skip to 2, so empty entries for 3 and 4 leave the covered marks alone. This
            // relies on entries arriving in slot order.
            if (skip > 0) {
                skip--;
                continue;
            }
            if (u.cardType != kCardTypeEmpty) {
                // The stored width of the departed card tells which fields to empty: width 2 in
                // slot 4 clears fields 5 and 4. Fields past kHubSlots are left out.
                for (int f = k + (u.width >= 1 && u.width <= 3 ? u.width : 0) - 1; f >= k; f--)
                    if (f <= kHubSlots) writeField(line, f, kHubSlotEmpty);
                resetSlot = true;
            }
        } else {
            // An occupied slot reported with width 0 is ignored; its record and field stay as they
            // were.
            if (width == 0) continue;
            for (int f = k + width - 1; f > k; f--)
                if (f <= kHubSlots) writeField(line, f, kHubSlotCovered);
            char field[kHubSlotFieldWidth + 1];
            std::snprintf(field, sizeof field, "%s", typeText.c_str());
            writeField(line, k, field);
            skip = width - 1;
        }
        if (u.cardType != type) {
            u.cardType = type;
            u.width = uint8_t(width);
            sendTrap(kOpCardPresence, 1, NOTIFY_START, "Normal", note, slot, lcHubAddress(line, k));
            result = 1;
        }
        // Cleared only after the comparison above: done earlier, the type would already read empty
        // and the removal would go unannounced.
        if (resetSlot) clearHubSlot(u);
    }
    // Put off until the loop ends, so that slot entries following the empty hub entry cannot
    // refill the record or line after the reset.
    if (resetAfter) resetHubLocked(slot, p.proxyType == kCardTypeHubProxy ? 1 : hub);
    return result;
}
