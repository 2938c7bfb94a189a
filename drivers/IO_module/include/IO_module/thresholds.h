// Threshold and alarm engine of the unit. Its evaluation comes with the
// engine; start-up and the main loop call these entry points, which already
// clear the module database at start and run the presence step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

void ls_Init();
void ls_RunTime();
void ls_CalcEquation();
void ls_alarm();
void ls_UpdateLed();
// A write addressed to the unit itself; the submodule's result.
int ls_setLaserProc(int opcode, const uint8_t* payload);
// The unit's own value list (slot 0) into the frame's payload; its length.
size_t ls_getLaserDatabaseUpdate(_MsgBuf* f);
