// Power-supply alarm states of the unit and the severity they add to the
// system LED.
#pragma once

#include <atomic>
#include <cstdint>

// State of supply 0 and 1: 0 normal, 4 alarm. Set by the main loop, read by
// the endpoint thread's value reads.
inline constexpr uint16_t kPowerAlarm = 4;
extern std::atomic<uint16_t> powerAlarmState[2];

// Both states back to normal (the chassis submodule's start).
void alm_ClearStates();
// Updates both states from the pins; raises *severity to the worse state.
void alm_sysAlarmCalc(int* severity);
// 1 when either supply is in alarm.
int alm_isPowerAlarm();
// Raises *severity to 3 when a supply is in alarm.
void alm_SystemLED(int* severity);
// text holds a supply index (decimal): becomes "Major", "Normal" or "NA".
void alm_getPowerBrickAlarm(char* text);
