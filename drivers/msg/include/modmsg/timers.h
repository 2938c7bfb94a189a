// The 10 ms tick and the process's countdowns.
//
// Code that waits sets a countdown (in ticks) and later tests it for 0; the
// tick thread counts every running countdown down by one. All of them are
// atomic: they are set and tested on other threads than the tick's.
#pragma once

#include <atomic>
#include <cstdint>

#include "modmsg/frame.h"

inline constexpr int64_t kTickMs = 10;
inline constexpr int kVrnTimers = 7;

extern std::atomic<uint8_t> rcvMsgTimeout[kMsgChannels];     // partial frame
extern std::atomic<uint16_t> msgRespWaitTick[kMsgChannels];  // answer wait
extern std::atomic<uint16_t> modulePollingTimer;             // presence step
extern std::atomic<uint32_t> vrn_timer[kVrnTimers];          // report periods
extern std::atomic<uint8_t> I2C1_TransmitReady_timer;        // since bus write
extern std::atomic<uint16_t> dispRefreshTick;                // counts up, wraps

// Counts c down by one unless it is 0; true when this call made it 0.
template <class T>
bool msgCountDown(std::atomic<T>& c) {
    T v = c.load();
    while (v != 0 && !c.compare_exchange_weak(v, T(v - 1))) {
    }
    return v == 1;
}

// Starts the tick thread, then the polling thread of the routes; a thread
// that cannot start ends the process. Returns 0.
int eventsInit();
void* Timer_AliveThread(void*);
// One tick: channel time-outs (rewinding an expired channel), answer waits,
// the display counter, the polling timer, the report timers, the bus timer.
void FC1_OnInterrupt();
// Called by the bus driver after each complete write.
void I2C1_OnTransmitData();
