// Alarm service of a slot: the module's alarm mask read once its alarm
// line is active, the alarm group of every flagged bit read and compared
// channel by channel with the states last notified, one notification per
// changed channel, and the module's indication cleared (opcode 41) once
// every flagged bit is gone.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "device/probes.h"
#include "lc.h"
#include "msg/alarmstate.h"
#include "msg/commxml.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kOpAlarmMask = 19;
constexpr uint32_t kOpAlarmReset = 41;

// The states each group last notified, per slot and pair; and whether the
// slot's module has had its unserved bits logged. Never destroyed: the
// supervision may still run while exit handlers do.
std::vector<std::array<AlarmBaseline, kCachePairs>>& baselines =
    *new std::vector<std::array<AlarmBaseline, kCachePairs>>;
// One flag per slot serves two messages, the plain mask bits no group takes and the extended bits
// of a card that is no hub proxy. Whichever comes first silences both until lcAlarmReset clears
// the flag.
std::vector<uint8_t>& unservedLogged = *new std::vector<uint8_t>;

// Both tables are sized max_num_slots + 1, so they are indexed by slot number directly and slot 0
// has a row too. A changed slot count rebuilds them from scratch: all baselines return to their
// reset state, and a reference into an earlier row no longer holds.
void ensureSlots() {
    size_t n = size_t(max_num_slots + 1);
    if (baselines.size() == n) return;
    baselines.assign(n, {});
    for (auto& row : baselines)
        for (AlarmBaseline& b : row) alarmBaselineReset(b);
    unservedLogged.assign(n, 0);
}

// The list ends at its first negative value, so every list needs its -1 or the walk runs on past
// the array.
bool inList(const int32_t* list, uint32_t type) {
    for (; *list >= 0; list++)
        if (uint32_t(*list) == type) return true;
    return false;
}

// The k-th blank-separated token of text (1-based) into out; false when
// there are fewer.
bool token(const char* text, int k, char* out, size_t size) {
    // Blanks are skipped before each token, so leading blanks and runs of them do not count: token
    // 2 of " A  B" is "B". A token longer than out is cut to size - 1 characters, which means size
    // must be at least 1.
    const char* p = text;
    for (int i = 1;; i++) {
        while (*p == ' ') p++;
        if (!*p) return false;
        const char* end = p;
        while (*end && *end != ' ') end++;
        if (i == k) {
            size_t n = std::min(size_t(end - p), size - 1);
            std::memcpy(out, p, n);
            out[n] = '\0';
            return true;
        }
        p = end;
    }
}

// The payload is two bytes, the digit and its terminator. An answer frame of any content counts as
// success. Callers clear the latch only on true, so a reset that went unanswered is tried again.
bool alarmReset(BoardInfo& b) {
    ModReply reply;
    static const char kZero[] = "0";
    return QueryIntf(kOpAlarmReset, 1, kZero, sizeof kZero, &b, &reply) != nullptr;
}

}  // namespace

// ---- the group table ----

namespace {
constexpr int32_t kOptical4[] = {6, 10, 11, 12, 17, 25, 45, -1};
constexpr int32_t kOptical1[] = {9, 19, -1};
constexpr int32_t kRfPower[] = {20, -1};
constexpr int32_t kOpin1[] = {5, 22, 23, 32, -1};
constexpr int32_t kOpinLine[] = {1, 24, 257, 280, -1};
constexpr int32_t kAmplifiers[] = {1, 5, 21, 22, 24, 32, -1};
constexpr int32_t kLocking[] = {9, 11, 17, 19, 25, 39, -1};
constexpr int32_t kSwitches[] = {13, 20, -1};
constexpr int32_t kSfp[] = {16, 18, -1};
}  // namespace

// The order of rows matters: an Others row looks only at the rows above it, so the Listed rows of
// the same bit must come first. With bit 0x0002, card type 6 is read by opcode 42 over four
// channels, type 9 by 42 over one, and a type in neither list by opcode 21. A last column of -1
// means the group has no value to read along with the alarm.
const AlarmGroup kAlarmGroups[] = {
    {0x0001, AlarmGroup::All, nullptr, 20, 0, 4, 4, 2},
    {0x0002, AlarmGroup::Listed, kOptical4, 42, 2, 4, 4, 11},
    {0x0002, AlarmGroup::Listed, kOptical1, 42, 2, 1, 1, 11},
    {0x0002, AlarmGroup::Others, nullptr, 21, 1, 4, 4, 11},
    {0x0004, AlarmGroup::Listed, kRfPower, 51, 6, 2, 2, 34},
    {0x0004, AlarmGroup::Others, nullptr, 22, 3, 4, 4, 12},
    {0x0080, AlarmGroup::All, nullptr, 27, 8, 2, 2, 18},
    {0x0040, AlarmGroup::Listed, kOpin1, 26, 7, 1, 1, 17},
    {0x0040, AlarmGroup::Listed, kOpinLine, 26, 7, 2, 1, 17},
    {0x0040, AlarmGroup::Others, nullptr, 26, 7, 2, 2, 17},
    {0x0008, AlarmGroup::All, nullptr, 23, 4, 3, 3, 13},
    {0x0010, AlarmGroup::All, nullptr, 24, 5, 3, 3, 14},
    {0x0020, AlarmGroup::All, nullptr, 25, 13, 1, 1, 9},
    {0x0400, AlarmGroup::Listed, kAmplifiers, 31, 10, 1, 1, -1},
    {0x0800, AlarmGroup::Listed, kAmplifiers, 35, 9, 1, 1, 15},
    {0x0400, AlarmGroup::Listed, kLocking, 36, 12, 4, 4, -1},
    {0x0200, AlarmGroup::Listed, kSwitches, 45, 18, 1, 1, -1},
    {0x0200, AlarmGroup::Listed, kSfp, 48, 20, 1, 1, -1},
    {0x0400, AlarmGroup::Receiver, nullptr, 35, 9, 1, 1, 15},
};
const size_t kAlarmGroupCount = sizeof kAlarmGroups / sizeof kAlarmGroups[0];

bool alarmGroupServes(const AlarmGroup& g, uint32_t type, int chassisBit) {
    switch (g.match) {
        case AlarmGroup::All:
            return true;
        case AlarmGroup::Listed:
            return inList(g.types, type);
        case AlarmGroup::Others:
            // Card type 20 with bit 0x0004 is listed in kRfPower, so the Others row of that bit
            // declines it here and opcode 51 alone serves it.
            for (const AlarmGroup* e = kAlarmGroups; e != &g; e++)
                if (e->bit == g.bit && e->match == AlarmGroup::Listed && inList(e->types, type))
                    return false;
            return true;
        case AlarmGroup::Receiver: {
            // The match is by model name, since the same type number is looked up per chassis. A
            // type without a name matches nothing.
            const char* name = chassis_map_type_to_name(type, uint32_t(chassisBit));
            return name && std::strcmp(name, kGainReceiverModel) == 0;
        }
    }
    return false;
}

int alarmGroupChannels(const AlarmGroup& g, int chassisBit) {
    return chassisBit == SYSTEM_COMPAT_ONDESSA ? g.channelsOndessa : g.channels;
}

// ---- one group ----

int doPollAlarms(uint32_t opcode, AttrCache* entry, int channels, int valueOpcode, int slot) {
    // A return of -1 makes doPollAlarmsStatus keep the group's bit in the mask, so the group is
    // polled again later.
    if (!bdInfo || slot < 0 || slot > max_num_slots || !entry) return -1;
    ensureSlots();
    BoardInfo& b = bdInfo[slot];
    ModReply reply;
    if (!QueryIntf(opcode, 0, nullptr, 0, &b, &reply)) {
        plat::logMsg(LOG_INFO, "%s:%d IPC failed for opcode %d\n", "doPollAlarms", __LINE__,
                     int(opcode));
        return -1;
    }
    const uint32_t now = plat::uptime();
    char alarmText[40];
    // The alarm text is copied out now because the value query below reuses the same reply.
    plat::copyText(alarmText, sizeof alarmText, reply.data);

    char valueText[40];
    // The value sent with a notification comes from one of three places: the default text when the
    // group has no value opcode, a fresh read of the module, or, when that read fails, the text
    // last cached.
    if (valueOpcode < 0) {
        plat::copyText(valueText, sizeof valueText, kValueDefault);
    } else if (QueryIntf(uint32_t(valueOpcode), 0, nullptr, 0, &b, &reply)) {
        plat::copyText(valueText, sizeof valueText, reply.data);
        // A fresh value is also stored, stamped and published, so the cache does not lag behind
        // what the notification reports.
        if (AttrCache* v = lcCacheEntry(uint32_t(valueOpcode), &b)) {
            plat::copyText(v->text, sizeof v->text, reply.data);
            setBe32(v->stamp, now);
            lcPublish(v, sizeof *v);
        }
    } else {
        getRespParseAllIndex(valueText, sizeof valueText, uint32_t(valueOpcode), &b);
    }

    // The pair of this entry names its baseline.
    const int pair = int((reinterpret_cast<uint8_t*>(entry) - reinterpret_cast<uint8_t*>(b.pair)) /
                         sizeof(AttrCachePair));
    // The byte distance from the start of b.pair, divided by the pair size, gives the pair number:
    // &b.pair[7].alarm yields 7. An entry outside the pairs falls back to baseline 0.
    AlarmBaseline& base =
        baselines[size_t(slot)][size_t(pair < 0 || pair >= kCachePairs ? 0 : pair)];
    const int bit = lc_getSystemCompat();
    for (int k = 1; k <= channels && k <= 4; k++) {
        char o[40], n[40], v[40];
        // Old state, new state and value must each have a token k. A channel that lacks one of
        // them is passed over and sends nothing.
        if (!token(base.text, k, o, sizeof o) || !token(alarmText, k, n, sizeof n) ||
            !token(valueText, k, v, sizeof v))
            continue;
        int kind = alarmChangeKind(o, n);
        if (kind != NOTIFY_NONE) sendTrap(opcode, k, kind, n, v, slot, bit);
    }
    // The baseline is replaced only after the loop, which needs the old states for every channel.
    // From here on the next poll compares against the states just read.
    plat::copyText(base.text, sizeof base.text, alarmText);
    plat::copyText(entry->text, sizeof entry->text, alarmText);
    // The stamp is set and the entry published only if the cache map knows this opcode for the
    // card in the slot.
    if (AttrCache* own = lcCacheEntry(opcode, &b)) {
        setBe32(own->stamp, now);
        lcPublish(own, sizeof *own);
    }
    return 0;
}

// ---- the groups of a mask ----

int doPollAlarmsStatus(int slot) {
    if (!bdInfo || slot < 0 || slot > max_num_slots) return 0;
    ensureSlots();
    BoardInfo& b = bdInfo[slot];
    const uint16_t mask = be16(b.alarmMask);
    const uint32_t type = be32(b.CardType);
    const int bit = lc_getSystemCompat();
    uint16_t served = 0, failed = 0;
    for (const AlarmGroup& g : kAlarmGroups) {
        if (!(mask & g.bit) || !alarmGroupServes(g, type, bit)) continue;
        // A bit counts as served as soon as one row matches the card, whether or not the poll
        // succeeds. Failures are gathered apart.
        served |= g.bit;
        AttrCache* entry = &b.pair[g.pair].alarm;
        if (doPollAlarms(g.opcode, entry, alarmGroupChannels(g, bit), g.valueOpcode, slot) != 0)
            failed |= g.bit;
    }
    // Served bits go unless their poll failed. With mask 0x0203, served 0x0003 and failed 0x0002,
    // left is 0x0202; the unserved 0x0200 is then dropped and 0x0002 stays for the next cycle.
    uint16_t left = uint16_t(mask & ~(served & ~failed));
    // Bits no group serves for this card would hold the mask forever and
    // with it every later alarm of the module: they are dropped.
    uint16_t unserved = uint16_t(mask & ~served);
    if (unserved) {
        if (!unservedLogged[size_t(slot)])
            plat::logMsg(LOG_INFO, "Slot %d alarm bits 0x%04x not served for card type %u\n", slot,
                         unserved, type);
        unservedLogged[size_t(slot)] = 1;
        left = uint16_t(left & ~unserved);
    }
    setBe16(b.alarmMask, left);
    return 0;
}

int doPollAlarmsMask(int slot) {
    if (!bdInfo || slot < 0 || slot > max_num_slots) return -1;
    BoardInfo& b = bdInfo[slot];
    // Bits left from an earlier poll are worked off first. Asking the module again now would
    // overwrite them.
    if (be16(b.alarmMask) != 0) return 0;
    ModReply reply;
    const _MsgBuf* f = QueryIntf(kOpAlarmMask, 0, nullptr, 0, &b, &reply);
    if (!f) return -1;
    // Mask bytes the answer lacks read 0.
    uint8_t m[4] = {};
    // High byte first: an answer of the two bytes 0x01 0x80 gives alarmMask 0x0180 and extMask 0.
    std::memcpy(m, reply.data, std::min<size_t>(f->payloadLength(), sizeof m));
    setBe16(b.alarmMask, uint16_t(m[0] << 8 | m[1]));
    setBe16(b.extMask, uint16_t(m[2] << 8 | m[3]));
    return 0;
}

// Called by resetAll, so that the next card's alarms are not compared with the states of the card
// before it, and its unserved bits are logged once more.
void lcAlarmReset(int slot) {
    ensureSlots();
    if (slot < 0 || size_t(slot) >= baselines.size()) return;
    for (AlarmBaseline& b : baselines[size_t(slot)]) alarmBaselineReset(b);
    unservedLogged[size_t(slot)] = 0;
}

// ---- the checks of the supervision cycle ----

int lcLocalAlarmCheck() {
    BoardInfo& b = bdInfo[0];
    // Slots 1 to max_num_slots use channels 0 to max_num_slots - 1, so slot 0 takes the first
    // number after them.
    userInfo.channel = uint8_t(max_num_slots);
    if (lcProbes.localBits(lcDevHandle(), 0) <= 0) return 0;
    if (doPollAlarmsMask(0) != 0) return -1;
    // Serving and clearing exclude each other in one call. The latch remembers that an alarm was
    // served, and a later call that reads an empty mask sends the reset.
    if (be16(b.alarmMask) != 0) {
        doPollAlarmsStatus(0);
        setBe32(b.answered, 1);
        setBe16(b.latch, 1);
    } else if (be16(b.latch) != 0 && alarmReset(b)) {
        setBe16(b.latch, 0);
    }
    return 0;
}

// The slot must be within the records and bdInfo set, as the record is taken without a check. The
// order is fixed: read the masks, serve the plain bits, then the extended ones, and reset the
// module last.
void lcSlotAlarmCheck(int slot) {
    ensureSlots();
    BoardInfo& b = bdInfo[slot];
    const uint32_t now = plat::uptime();
    userInfo.channel = uint8_t(slot - 1);
    if (lcProbes.alarmLine(lcDevHandle(), userInfo) <= 0) return;
    // The module is asked only when both masks are empty, so extended bits still waiting are not
    // overwritten either. A failed query ends the check for this cycle.
    if (be16(b.alarmMask) == 0 && be16(b.extMask) == 0 && doPollAlarmsMask(slot) != 0) return;
    uint16_t mask = be16(b.alarmMask), ext = be16(b.extMask);
    if (mask != 0) {
        plat::logMsg(LOG_INFO, "Slot %d alarm mask 0x%02x ext 0x%02x\n", slot, mask, ext);
        doPollAlarmsStatus(slot);
        setBe32(b.uptime, now);
        setBe32(b.answered, 1);
        setBe16(b.latch, uint16_t(be16(b.latch) | 1));
    }
    const uint32_t type = be32(b.CardType);
    const bool proxy = type == kCardTypeHubProxy8 || type == kCardTypeHubProxy;
    if (!proxy && ext != 0) {
        // Only a hub proxy card's extended bits are served.
        if (!unservedLogged[size_t(slot)])
            plat::logMsg(LOG_INFO, "Slot %d extended alarm bits 0x%04x not served\n", slot, ext);
        unservedLogged[size_t(slot)] = 1;
        // Left set, these bits would block both the next mask query and the reset below.
        setBe16(b.extMask, 0);
    } else if (proxy && ext != 0) {
        plat::logMsg(LOG_INFO, "Slot %d alarm mask 0x%02x ext 0x%02x\n", slot, be16(b.alarmMask),
                     ext);
        // The poll works on the record itself; the latch is set only if extMask reads 0
        // afterwards.
        lc_vrn_PollAlarmMask(slot, ext, &b);
        if (be16(b.extMask) == 0) setBe16(b.latch, uint16_t(be16(b.latch) | 1));
    }
    // Unlike slot 0, a slot can be served and reset in the same call, once every group was read.
    // If the reset fails the latch stays set for another try.
    if (be16(b.alarmMask) == 0 && be16(b.extMask) == 0 && be16(b.latch) != 0 && alarmReset(b)) {
        plat::logMsg(LOG_INFO, "Slot %d reset uP alarm\n", slot);
        setBe16(b.latch, 0);
    }
}
