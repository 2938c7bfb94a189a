// The supervision thread: every 10 s, on the steady clock, one pass over
// the slots (presence, identity, alarm service), then the power supplies
// and the fan.
#include <cstdlib>
#include <cstring>

#include "lc.h"
#include "msg/commxml.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

constexpr int64_t kCyclePeriodMs = 10000;
constexpr uint32_t kOpPowerAlarm = 28;
constexpr uint32_t kOpFanAlarm = 32;

int hubCountdown = kSuperviseHubCountdown;

// A supply or fan state change: notified, then stored.
void superviseState(AttrCachePair& p, bool alarm, uint32_t opcode, int index) {
    const char* state = alarm ? "Major" : "Normal";
    if (std::strcmp(p.alarm.text, state) == 0) return;
    sendTrap(opcode, index, alarm ? NOTIFY_START : NOTIFY_CLEAR, state, kAnsNA, 0,
             lc_getSystemCompat());
    plat::copyText(p.alarm.text, sizeof p.alarm.text, state);
}

void superviseSlot(int slot) {
    const int bit = lc_getSystemCompat();
    if (slot >= 1) lc_checkSlotPresence(slot);
    BoardInfo& b = bdInfo[slot];
    if (be32(b.answered) == 0) {
        resetAll(slot);
        return;
    }
    uint32_t type = be32(b.CardType);
    if (type == kCardTypeUnknown || type == kCardTypeEmpty) return;
    // Texts that still read NA are asked again next pass; they hold back
    // no alarm of the card.
    if (lc_checkHandshake(slot) < 0) return;
    // The Morvessa controller has no alarm service.
    if (slot == 0 && bit == SYSTEM_COMPAT_MORVESSA) return;
    if (slot == 0 && lcLocalAlarmCheck() != 0) return;
    if (bit == SYSTEM_COMPAT_MORVESSA || bit == SYSTEM_COMPAT_ONDESSA) {
        if (hubCountdown-- == 0) {
            for (int s = 1; s <= max_num_slots; s++) lc_vrn_databasePolling(s, &bdInfo[s]);
            hubCountdown = kSuperviseHubCountdown;
        }
    }
    lcSlotAlarmCheck(slot);
}

}  // namespace

void lcSuperviseCycle() {
    LcRecordsHeld records;
    if (!bdInfo) return;
    for (int slot = 0; slot <= max_num_slots; slot++) superviseSlot(slot);
    const int dev = lcDevHandle();
    for (int i = 0; i < max_powersupply; i++) {
        if (max_powersupply > kMaxPowerSupplies) {
            plat::logMsg(LOG_ERR, "Fatal error, max_powersupply=%d too large", max_powersupply);
            break;
        }
        userInfo.channel = uint8_t(i);
        superviseState(power[i], lcProbes.supplyAlarm(dev, userInfo) == 1, kOpPowerAlarm, i + 1);
    }
    superviseState(fan, lcProbes.fanAlarm(dev, userInfo) == 1, kOpFanAlarm, 1);
}

void* aliveKickerThread(void*) {
    plat::Periodic period(kCyclePeriodMs);
    for (;;) {
        period.wait();
        lcSuperviseCycle();
    }
    return nullptr;
}
