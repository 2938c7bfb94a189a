// The 1 ms main loop: display presence, the serial and module-bus receive
// sides, the threshold run time with the slot presence step, the report
// channel and the menu engine.
#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"
#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "IO_module/report.h"
#include "IO_module/thresholds.h"
#include "board.h"
#include "modmsg/channels.h"
#include "modmsg/frame_io.h"
#include "modmsg/timers.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

constexpr int64_t kLoopMs = 1;
constexpr int64_t kDisplayPowerUpMs = 10;

enum class DisplayState { Off, Powering, On };
DisplayState gDisplay = DisplayState::Off;
int64_t gPoweredAt = 0;

void displayUp() {
    disp_ControlInit();
    int slot;
    bool mirrored;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        slot = current_slot;
        mirrored = plugin_display != 0;
    }
    if (slot >= 0) {
        const uint8_t payload[2] = {1, uint8_t(slot + 1)};
        msg_SendCmdAndCheckForResp(37, kMsgChanBus, payload, sizeof payload, 0);
    }
    if (mirrored) mod_ResetSlotDisplay();
    disp_MenuInit();
}

void displayPresence() {
    const bool present = isDisplayPresent() != 0;
    switch (gDisplay) {
        case DisplayState::Off:
            if (present) {
                setDisplayPower(1);
                gPoweredAt = plat::monotonicMs();
                gDisplay = DisplayState::Powering;
            }
            break;
        case DisplayState::Powering: {
            if (!present) {
                gDisplay = DisplayState::Off;
                break;
            }
            const int64_t since = plat::monotonicMs() - gPoweredAt;
            if (since > kDisplayPowerUpMs || since < 0) {
                gDisplay = DisplayState::On;
                disp_SetPanelOn(true);
                displayUp();
            }
            break;
        }
        case DisplayState::On:
            if (!present) {
                setDisplayPower(0);
                gDisplay = DisplayState::Off;
                disp_SetPanelOn(false);
            }
            break;
    }
}

void loopStep() {
    displayPresence();
    if (system_type.load() != kSystemTypeHub) msg_RxProc(kMsgChanSerial);
    I2C1_ReadyForRx(0);
    ls_RunTime();
    ipc_sendPackets();
    disp_ScrollAndSelect();
}

}  // namespace

void loop() {
    plat::logMsg(LOG_INFO, "%s started", "loop");
    plat::Periodic period(kLoopMs);
    // After a failed start-up step the loop runs on what was initialised:
    // each step works with the parts it finds set up.
    for (;;) {
        loopStep();
        period.wait();
    }
}
