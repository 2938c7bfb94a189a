// The 10 ms tick thread and the countdowns it serves.
#include "modmsg/timers.h"

#include "modmsg/channels.h"
#include "modmsg/routes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "rx_internal.h"

std::atomic<uint8_t> rcvMsgTimeout[kMsgChannels];
std::atomic<uint16_t> msgRespWaitTick[kMsgChannels];
std::atomic<uint16_t> modulePollingTimer;
std::atomic<uint32_t> vrn_timer[kVrnTimers] = {50, 100, 100, 100, 100, 100, 550};
std::atomic<uint8_t> I2C1_TransmitReady_timer;
std::atomic<uint16_t> dispRefreshTick;

namespace {

// The bus is ready to be read this many ticks after a write.
constexpr uint8_t kTransmitReadyTicks = 5;

}  // namespace

void FC1_OnInterrupt() {
    for (int ch = 0; ch < kMsgChannels; ++ch) {
        msgRxTick(ch);
        msgCountDown(msgRespWaitTick[ch]);
    }
    dispRefreshTick.fetch_add(1);
    msgCountDown(modulePollingTimer);
    for (auto& t : vrn_timer) msgCountDown(t);
    msgCountDown(I2C1_TransmitReady_timer);
}

void I2C1_OnTransmitData() {
    uint8_t ready = 0;
    I2C1_CommState.compare_exchange_strong(ready, 2);
    I2C1_TransmitReady_timer = kTransmitReadyTicks;
}

void* Timer_AliveThread(void*) {
    plat::logMsg(LOG_INFO, "%s started", "Timer_AliveThread");
    // Every tick counts down the time-outs; after a hold-up the late tick
    // runs once and the missed ones are dropped, so no countdown expires
    // early in a burst of ticks.
    plat::Periodic period(kTickMs);
    for (;;) {
        FC1_OnInterrupt();
        period.wait();
    }
}

int eventsInit() {
    plat::startThreadOrAbort(Timer_AliveThread, nullptr, "Timer_AliveThread failed", nullptr,
                             plat::FailText::WithError);
    if (void* (*poll)(void*) = msg_routes().pollingThread)
        plat::startThreadOrAbort(poll, nullptr, "mod_DataPollingThread failed", nullptr,
                                 plat::FailText::WithError);
    return 0;
}
