// Slot presence: a card plugged in is identified by its inventory answer
// (Topology), written into its slot entry and announced; a card pulled out
// empties the entry, the record and the record's area of the segment.
#include "device/probes.h"
#include "lc.h"
#include "msg/commxml.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kOpTopology = 37;
constexpr uint32_t kOpCardPresence = 30;

bool isProxy(uint32_t type) {
    return type == kCardTypeHubProxy8 || type == kCardTypeHubProxy;
}

int pulled(int slot, BoardInfo& b) {
    if (isProxy(be32(b.CardType))) lc_vrn_Presence(slot, kCardTypeEmpty, &b);
    setBe32(b.CardType, kCardTypeEmpty);
    size_t n;
    const uint8_t* empty = lcEmptyTopology(lc_getSystemCompat(), &n);
    updateSlotDatabase(slot, kCardTypeEmpty, empty, n);
    const int bit = lc_getSystemCompat();
    sendTrap(kOpCardPresence, 1, NOTIFY_START, "Normal",
             chassis_get_card_display_name(slot, kCardTypeEmpty, &_sysinfo, uint32_t(bit)), slot,
             bit);
    setBe32(b.answered, 0);
    resetAll(slot);
    // The web pages read the segment: its area of the slot is emptied with
    // the record, so that the next card never shows this one's texts or
    // values.
    lcPublish(&b, sizeof b);
    return 0;
}

}  // namespace

int lc_checkSlotPresence(int slot) {
    if (slot < 1 || slot > max_num_slots || !bdInfo || lcDevHandle() < 0) return -1;
    BoardInfo& b = bdInfo[slot];
    userInfo.channel = uint8_t(slot - 1);
    int probe = lcProbes.presence(lcDevHandle(), userInfo);
    if (probe < 0) return -1;
    const uint32_t type = be32(b.CardType);
    const bool answered = be32(b.answered) != 0;
    if (probe == 1 && !answered && type == kCardTypeEmpty) return 0;
    if (probe == 0 && answered && type != kCardTypeUnknown && type != kCardTypeEmpty) return 0;
    if (probe == 1) return pulled(slot, b);

    ModReply reply;
    const _MsgBuf* f = QueryIntf(kOpTopology, 0, nullptr, 0, &b, &reply);
    if (!f) return -1;
    const size_t n = f->payloadLength();
    const auto* a = reinterpret_cast<const uint8_t*>(reply.data);
    const int bit = lc_getSystemCompat();
    uint32_t found = kCardTypeEmpty;
    if (bit == SYSTEM_COMPAT_VORN || bit == SYSTEM_COMPAT_ONDESSA) {
        if (n < 2) return -1;
        found = a[1];
        if (n > 3) {
            int full = is_chassis_type_extension(found, reply.data + 3, SYSTEM_COMPAT_ONDESSA);
            if (full >= 0) found = uint32_t(full);
        }
        if (bit == SYSTEM_COMPAT_VORN && a[1] == kCardTypeEmpty) return 0;
        if (n > 2 && a[2] == ' ') updateSlotDatabase(slot, found, a, n);
    } else if (bit == SYSTEM_COMPAT_MORVESSA) {
        if (n < 1) return -1;
        found = a[0];
        if (n > 1 && a[1] == ' ') updateSlotDatabase(slot, found, a + 2, n - 2);
    } else {
        return -1;
    }
    if (found == kCardTypeEmpty) return 0;

    const char* name = chassis_get_card_display_name(slot, found, &_sysinfo, uint32_t(bit));
    if (!name) {
        found = kCardTypeUnknown;
        name = "Unknown";
    }
    setBe32(b.CardType, found);
    sendTrap(kOpCardPresence, 1, NOTIFY_START, "Normal", name, slot, bit);
    setBe32(b.answered, 1);
    setBe32(b.uptime, plat::uptime());
    if (isProxy(found)) lc_vrn_Presence(slot, found, &b);
    return 0;
}
