// Start-up of the gateway, in the order its parts need each other.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"
#include "IO_module/gateway.h"
#include "IO_module/identity.h"
#include "IO_module/leds.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "IO_module/thresholds.h"
#include "board.h"
#include "modmsg/channels.h"
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"
#include "modmsg/timers.h"
#include "msg/resptable.h"
#include "pinctl/pinctl.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/thread.h"

namespace {

// Three colours at this length hold start-up for 1500 ms.
constexpr int64_t kLedTestStepMs = 500;

// Appends this process's line to the pid registry; skipped when the file
// cannot be opened.
void storePid() {
    // Append mode without truncation keeps the lines other processes wrote.
    plat::Fd fd(open(plat::rootPath(kPidRegistryPath).c_str(),
                     O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) return;
    char line[32];
    // n leaves out the terminating null: pid 1234 gives 17 characters, and exactly those are
    // written.
    const int n = std::snprintf(line, sizeof line, "%ld vorn_module\n", (long)getpid());
    if (write(fd.get(), line, (size_t)n) != n)
        plat::logMsg(LOG_ERR, "write %s, errno %d", kPidRegistryPath, errno);
}

// Gives the message layer its handlers as function pointers; boardInit calls this before it sets
// up any channel or starts the endpoint thread.
void installRoutes() {
    MsgRoutes r;
    r.recvBlock = msg_ParseASRecvBlock;
    r.sendBlock = msg_sendBlock;
    r.checkAndParse = msg_checkAndParse;
    r.hubId = readHubId;
    r.modulePresent = mod_IsPresent;
    r.pollingThread = mod_DataPollingThread;
    msg_setRoutes(r);
}

// Blocks the caller throughout and leaves the LEDs green.
void ledSelfTest() {
    led_AllRed();
    plat::sleepMs(kLedTestStepMs);
    led_AllYellow();
    plat::sleepMs(kLedTestStepMs);
    led_AllGreen();
    plat::sleepMs(kLedTestStepMs);
}

}  // namespace

void boardInit() {
    storePid();
    installRoutes();
    // The identity EEPROM is reached through the EEPROM records at base 0:
    // nothing to open.
    if (gpioInit() < 0) {
        plat::logMsg(LOG_ERR, "unable to init PINCTL!!\n");
        // This return, like the one after i2cInit, also leaves the endpoint thread unstarted and
        // both type variables at their earlier values.
        return;
    }
    if (i2cInit() != 0) {
        plat::logMsg(LOG_ERR, "unable to init I2C!!\n");
        return;
    }
    AS1_Init();
    globalvarInit();
    eventsInit();
    // The main loop tests this value on each pass to decide whether the serial channel is served.
    // The cast keeps the low 16 bits, so a result of -1 would be stored as 65535.
    system_type = uint16_t(getSystemType());
    chassis_type = uint8_t(getChassisType());
    ledSelfTest();
    ls_Init();
    disp_ControlInit();
    disp_MenuInit();
    AS99_Init();
    // From here the receive state of each channel is reset while this is still the only thread
    // started here.
    msg_RewindRxMsg(kMsgChanBus);
    AS1_ClearRxBuf();
    AS1_ClearTxBuf();
    msg_RewindRxMsg(kMsgChanSerial);
    AS99_ClearRxBuf();
    msg_RewindRxMsg(kMsgChanEndpoint);
    // Comes after the endpoint channel's set-up and rewind, because the new thread may run that
    // channel's receive step at once, alongside the rest of start-up.
    plat::startThreadOrAbort(IPC_AliveThread, nullptr, "IPC Alive thread failed");
    msg_I2C1_Init();
}
