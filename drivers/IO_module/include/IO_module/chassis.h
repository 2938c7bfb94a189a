// Chassis submodule: the unit-specific operations the threshold engine runs
// (board temperature, its thresholds from the identity EEPROM, the
// temperature and SFP alarms, the unit's value texts, the remote
// communication mode) and the binding of the menu operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "IO_module/thresholds.h"

// The operations table the engine points sub_laser at.
extern const LaserSubmodOps submod_Func;

// The board temperature record (main loop only), and a pointer to it once
// the submodule has started.
extern LaserThreshold modTemp;
extern LaserThreshold* module_temperature;
// Published states for the other threads: the temperature state (255 before
// start) and the SFP state (0 Normal, 1 Minor, 3 Major).
extern std::atomic<uint16_t> tempAlarmState;
extern std::atomic<uint16_t> sfp_state;

void submod_Init();
void submod_ThresholdInit();
void submod_CalcEquation();
void submod_alarmCalc(int* severity);
int submod_UpdateLed();
DispMenuItem* submod_getDisplayMenu();
size_t submod_getLaserProc(int opcode, char* text);
const LaserDbRow* submod_getDatabaseInfo(int* rows);
int submod_setLaserProc(int opcode, const uint8_t* payload, size_t length);

// Parses the threshold text (five numbers: MajorLoLo, MinorLo, MinorHi,
// MajorHiHi, guard band; up to ':' and at most 36 characters) into t.
void submod_parseThresholds(const char* text, size_t length, LaserThreshold* t);
// The SFP state of presence p0, p1 and alarm a0, a1 of the two cages.
uint16_t submod_sfpState(int p0, int p1, int a0, int a1);

// Value operations (texts of kValueTextRoom bytes).
void submod_getModuleTemp(char* text);
void submod_getModuleTempAlarm(char* text);
void submod_getSFPAlarm(char* text);
void getCommProto(char* text);
void setCommProto(char* text);
// Applies a mode text: the mode, or -1 when storing it failed (the mode is
// then unchanged).
int setCommProtoLowLevel(const char* text);
