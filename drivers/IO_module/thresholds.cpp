// Threshold engine entry points. The start clears the module database and
// writes the alarm bits file once; the evaluation steps come with the
// engine.
#include "IO_module/thresholds.h"

#include "IO_module/board_signals.h"
#include "IO_module/chassis.h"
#include "IO_module/moddb.h"

void ls_Init() {
    mod_InitDatabase();
    set_uP_ALM(0);
}

void ls_RunTime() {
    ls_CalcEquation();
    ls_alarm();
    ls_UpdateLed();
    mod_Polling();
}

void ls_CalcEquation() {
    submod_CalcEquation();
}
void ls_alarm() {}
void ls_UpdateLed() {}

int ls_setLaserProc(int, const uint8_t*) {
    return 0;
}

size_t ls_getLaserDatabaseUpdate(_MsgBuf*) {
    return 0;
}
