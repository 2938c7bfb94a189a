// Power-supply alarms: a supply is in alarm while it is absent or its alarm
// line is active. No alarm-change bit is set for them; the line-card daemon
// reads their words.
#include "IO_module/power_alarms.h"

#include <cstdio>
#include <cstdlib>

#include "IO_module/board_signals.h"
#include "msg/replies.h"

std::atomic<uint16_t> powerAlarmState[2];

namespace {

constexpr int kSupplies = 2;
constexpr int kSupplySeverity = 3;
// Room of a value text written by a value operation.
constexpr size_t kWordRoom = 8;

}  // namespace

void alm_ClearStates() {
    for (auto& s : powerAlarmState) s = 0;
}

void alm_sysAlarmCalc(int* severity) {
    for (int i = 0; i < kSupplies; ++i) {
        const bool alarm = !isPowerSupplyPresent(i) || isPowerSupplyAlarm(i);
        powerAlarmState[i] = alarm ? kPowerAlarm : 0;
        if (int(powerAlarmState[i].load()) > *severity) *severity = powerAlarmState[i];
    }
}

int alm_isPowerAlarm() {
    for (const auto& s : powerAlarmState)
        if (s.load() != 0) return 1;
    return 0;
}

void alm_SystemLED(int* severity) {
    if (alm_isPowerAlarm() && *severity < kSupplySeverity) *severity = kSupplySeverity;
}

void alm_getPowerBrickAlarm(char* text) {
    char* end = nullptr;
    const long i = std::strtol(text, &end, 10);
    const char* word = kAnsNA;
    if (end != text && i >= 0 && i < kSupplies) word = powerAlarmState[i] ? "Major" : "Normal";
    std::snprintf(text, kWordRoom, "%s", word);
}
