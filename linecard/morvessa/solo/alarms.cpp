// Alarm service of the single unit: the module's alarm mask read while it
// is 0, the group of every flagged bit read and compared channel by
// channel with the states last notified (kept apart from the cache that
// requests refresh), one notification per changed channel. Bits that name
// no group on this unit are dropped (logged once), so that a new mask is
// read again.
#include <cstring>

#include "device/chassis.h"
#include "lcsolo.h"
#include "msg/commxml.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kOpAlarmMask = 19;
constexpr uint16_t kShutoffOrGainBit = 0x0400;

// The groups by mask bit, in poll order; the 0x0002 opcode and the 0x0400
// group are the unit's (soloAlarmGroup).
constexpr SoloAlarmGroup kGroups[] = {
    {0x0001, 20, 0, 4, 2},  {0x0002, 21, 1, 4, 11},  {0x0004, 22, 3, 4, 12}, {0x0080, 27, 8, 2, 18},
    {0x0040, 26, 7, 1, 17}, {0x0008, 23, 4, 3, 13},  {0x0010, 24, 5, 3, 14}, {0x0020, 25, 6, 1, 9},
    {0x0100, 28, 9, 1, -1}, {0x0200, 32, 10, 1, -1},
};
constexpr SoloAlarmGroup kOpticalPower = {0x0002, 42, 2, 4, 11};
constexpr SoloAlarmGroup kShutoff = {kShutoffOrGainBit, 31, 12, 1, -1};
constexpr SoloAlarmGroup kGain = {kShutoffOrGainBit, 35, 11, 1, 15};

bool unservedLogged = false;

// Token k of text, or "NA" when it has fewer.
void tokenOr(const char* text, int k, char* out) {
    if (!parsePerIndex(text, k, out)) std::strcpy(out, kAnsNA);
}

}  // namespace

const SoloAlarmGroup* soloAlarmGroup(uint16_t bit) {
    if (bit == 0x0002 && soloIsReceiver()) return &kOpticalPower;
    if (bit == kShutoffOrGainBit) {
        uint32_t type = soloCardType();
        if (type == 5 || type == 21) return &kShutoff;
        if (soloIsReceiver() || type == 15) return &kGain;
        return nullptr;
    }
    for (const SoloAlarmGroup& g : kGroups)
        if (g.bit == bit) return &g;
    return nullptr;
}

int sendTrap(uint32_t opcode, int channel, int kind, const char* state, const char* value) {
    if (!state) return -1;
    return lcSendNotify(soloLabelOf(opcode), channel, kind, state, value, 1, 1);
}

int doPollAlarms(uint32_t opcode, int pair, int channels, int valueOpcode) {
    if (pair < 0 || pair >= kLaserPairs) return -1;
    ModReply reply;
    if (!QueryIntf(opcode, 0, nullptr, 0, &reply)) return -1;
    char state[40];
    plat::copyText(state, sizeof state, reply.data);

    // The values that go with the notifications; a value read here does
    // not update the value cache.
    char value[40];
    if (valueOpcode < 0)
        plat::copyText(value, sizeof value, kValueDefault);
    else if (QueryIntf(uint32_t(valueOpcode), 0, nullptr, 0, &reply))
        plat::copyText(value, sizeof value, reply.data);
    else
        getRespParseAllIndex(value, sizeof value, uint32_t(valueOpcode));

    AlarmBaseline old;
    {
        std::lock_guard<std::mutex> lock(soloLock());
        old = notified[pair];
        plat::copyText(notified[pair].text, sizeof notified[pair].text, state);
        plat::copyText(laserInfo[pair].alarm.text, sizeof laserInfo[pair].alarm.text, state);
    }
    for (int c = 1; c <= channels && c <= 4; c++) {
        char o[40], n[40], v[40];
        tokenOr(old.text, c, o);
        tokenOr(state, c, n);
        tokenOr(value, c, v);
        int kind = alarmChangeKind(o, n);
        if (kind != NOTIFY_NONE) sendTrap(opcode, c, kind, n, v);
    }
    return 0;
}

int doPollAlarmsStatus() {
    uint16_t m;
    {
        std::lock_guard<std::mutex> lock(soloLock());
        m = mask;
    }
    if (m == 0) {
        ModReply reply;
        const _MsgBuf* f = QueryIntf(kOpAlarmMask, 0, nullptr, 0, &reply);
        // An answer shorter than the mask is a failed read.
        if (!f || f->payloadLength() < sizeof m) return -1;
        const auto* d = reinterpret_cast<const uint8_t*>(reply.data);
        m = uint16_t(d[0] << 8 | d[1]);
        std::lock_guard<std::mutex> lock(soloLock());
        mask = m;
    }
    uint16_t served = 0;
    for (const SoloAlarmGroup& g : kGroups) {
        const SoloAlarmGroup* own = soloAlarmGroup(g.bit);
        served |= g.bit;
        if (!(m & g.bit)) continue;
        if (doPollAlarms(own->opcode, own->pair, own->channels, own->valueOpcode) == 0) {
            std::lock_guard<std::mutex> lock(soloLock());
            mask = uint16_t(mask & ~g.bit);
        }
    }
    if (const SoloAlarmGroup* g = soloAlarmGroup(kShutoffOrGainBit)) {
        served |= g->bit;
        if ((m & g->bit) && doPollAlarms(g->opcode, g->pair, g->channels, g->valueOpcode) == 0) {
            std::lock_guard<std::mutex> lock(soloLock());
            mask = uint16_t(mask & ~g->bit);
        }
    }
    // A bit no group serves would hold the mask for ever, and no new mask
    // would be read: it is dropped.
    const uint16_t unserved = uint16_t(m & ~served);
    if (unserved) {
        if (!unservedLogged)
            plat::logMsg(LOG_INFO, "Alarm bits 0x%04x not served for card type %u\n", unserved,
                         soloCardType());
        unservedLogged = true;
        std::lock_guard<std::mutex> lock(soloLock());
        mask = uint16_t(mask & ~unserved);
    }
    return 0;
}
