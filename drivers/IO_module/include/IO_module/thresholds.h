// Threshold and alarm engine of the unit: a five-level state machine with a
// guard band on a measured value, the power-supply and SFP states, the
// severity that drives the system LED, and the unit's own value list. It
// reaches the unit-specific parts through a table of operations, the
// chassis submodule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

struct DispMenuItem;

enum LaserState : uint16_t {
    kStateNormal = 0,
    kStateMinorLo = 1,
    kStateMinorHi = 2,
    kStateMajorLoLo = 3,
    kStateMajorHiHi = 4,
};
// "Normal", "MinorLo", "MinorHi", "MajorLoLo", "MajorHiHi"; "NA" past them.
const char* ls_stateWord(unsigned state);

struct LaserThreshold {
    float MajorHiHi;
    float MinorHi;
    float MinorLo;
    float MajorLoLo;
    float guardBand;  // half-width of the band around each threshold
    float value;      // running value compared with the thresholds
    uint16_t state;
    uint8_t disable;  // 1: evaluation off, state Normal
    uint8_t changed;  // 1 after a state change, until recorded
};

// One row of a unit's value table: an opcode and its number of values.
struct LaserDbRow {
    uint8_t opcode;
    uint8_t count;
};

// The submodule's operations, in slot order; an empty slot is skipped.
struct LaserSubmodOps {
    void (*init)();                                                          // 0
    void (*thresholdInit)();                                                 // 1
    void (*thresholdConvertInit)();                                          // 2
    void (*afterStart)();                                                    // 3
    void (*alarmCalc)(int* severity);                                        // 4
    void (*calcEquation)();                                                  // 5
    int (*updateLed)();                                                      // 6
    DispMenuItem* (*getDisplayMenu)();                                       // 7
    void (*unused8)();                                                       // 8
    void (*unused9)();                                                       // 9
    size_t (*getLaserProc)(int opcode, char* text);                          // 10
    void (*unused11)();                                                      // 11
    const LaserDbRow* (*getDatabaseInfo)(int* rows);                         // 12
    int (*setLaserProc)(int opcode, const uint8_t* payload, size_t length);  // 13
    void (*unused14)();                                                      // 14
};

// The submodule the engine runs (set by ls_Init).
extern const LaserSubmodOps* sub_laser;

void ls_Init();
void ls_RunTime();
void ls_CalcEquation();
void ls_ThresholdInit();
void ls_ThresholdConvertInit();
void ls_alarm();
void ls_UpdateLed();
// The state machine on one record, and whether its value lies inside the
// guard band of any threshold.
void ls_alarmCalc(LaserThreshold* t);
int ls_isGuardband(const LaserThreshold* t);
// A write addressed to the unit itself: the submodule's result (0 when it
// has none), negative when the setting could not be stored.
int ls_setLaserProc(int opcode, const uint8_t* payload, size_t length);
// The unit's own value list (slot 0) into the frame's payload; its length.
size_t ls_getLaserDatabaseUpdate(_MsgBuf* f);
// Records of the value table from dst on, within space bytes; *count gets
// the number of records. Returns the bytes written.
size_t ls_getValPerDatabaseIndex(int* count, size_t space, uint8_t* dst);
