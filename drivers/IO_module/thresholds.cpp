// The threshold engine: start, the run-time step of the main loop, the
// state machine and the unit's own value list.
#include "IO_module/thresholds.h"

#include <cstdio>
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/chassis.h"
#include "IO_module/leds.h"
#include "IO_module/moddb.h"
#include "IO_module/power_alarms.h"
#include "IO_module/value_ops.h"
#include "msg/replies.h"

// Null until ls_Init sets it. The steps below test both the pointer and the hook they call, so a
// submodule may leave those hooks out.
const LaserSubmodOps* sub_laser = nullptr;

namespace {

// Indexed by state number, so the order must match the kState constants; 5 and up give kAnsNA.
constexpr const char* kStateWords[] = {"Normal", "MinorLo", "MinorHi", "MajorLoLo", "MajorHiHi"};
constexpr size_t kListRoom = 254;  // bytes of records after the count byte
constexpr size_t kValueAccepted = 10;
constexpr size_t kValueWritten = 9;

// Raises changed on a real transition and never lowers it, so a pending mark survives passes that
// keep the state.
void setState(LaserThreshold* t, uint16_t s) {
    if (t->state != s) t->changed = 1;
    t->state = s;
}

}  // namespace

const char* ls_stateWord(unsigned state) {
    return state < std::size(kStateWords) ? kStateWords[state] : kAnsNA;
}

void ls_Init() {
    mod_InitDatabase();
    // Must come before the two threshold calls below, which do nothing while the pointer is null.
    sub_laser = &submod_Func;
    if (sub_laser->init) sub_laser->init();
    ls_ThresholdInit();
    ls_ThresholdConvertInit();
    alarm_transit = 0;
    set_uP_ALM(0);
    if (sub_laser->afterStart) sub_laser->afterStart();
}

void ls_RunTime() {
    ls_CalcEquation();
    ls_alarm();
    ls_UpdateLed();
    mod_Polling();
}

void ls_CalcEquation() {
    if (sub_laser && sub_laser->calcEquation) sub_laser->calcEquation();
}
void ls_ThresholdInit() {
    if (sub_laser && sub_laser->thresholdInit) sub_laser->thresholdInit();
}
void ls_ThresholdConvertInit() {
    if (sub_laser && sub_laser->thresholdConvertInit) sub_laser->thresholdConvertInit();
}

void ls_alarm() {
    int severity = 0;
    alm_sysAlarmCalc(&severity);
    if (sub_laser && sub_laser->alarmCalc) sub_laser->alarmCalc(&severity);
    if (alarm_transit.load() != 0) set_uP_ALM(0);
}

void ls_UpdateLed() {
    int severity = 0;
    alm_SystemLED(&severity);
    if (sub_laser && sub_laser->updateLed) {
        const int s = sub_laser->updateLed();
        // The submodule can raise the system's severity but not lower it.
        if (s > severity) severity = s;
    }
    led_ShowSeverity(severity);
}

int ls_isGuardband(const LaserThreshold* t) {
    const double v = t->value;
    const float g = t->guardBand;
    for (float th : {t->MajorHiHi, t->MinorHi, t->MinorLo, t->MajorLoLo}) {
        const float lo = th - g, hi = th + g;
        if (double(lo) < v && v < double(hi)) return 1;
    }
    return 0;
}

// Major limits take effect at once; stepping back needs a value outside every guard band, which
// stops flicker at a limit. With MajorHiHi 20, MinorHi 10, guard 1 and the low limits far below:
// 20 gives MajorHiHi, 19.5 keeps it, 19 gives MinorHi, 9.5 keeps that, 9 gives Normal.
void ls_alarmCalc(LaserThreshold* t) {
    if (t->disable == 1) {
        t->state = kStateNormal;
        t->changed = 0;
        return;
    }
    const double v = t->value;
    const bool outside = !ls_isGuardband(t);
    const uint16_t s = t->state;
    if (v >= double(t->MajorHiHi)) {
        setState(t, kStateMajorHiHi);
    } else if (v <= double(t->MajorLoLo)) {
        setState(t, kStateMajorLoLo);
    } else if (v >= double(t->MinorHi)) {
        if (s == kStateNormal || (s == kStateMajorHiHi && outside)) setState(t, kStateMinorHi);
    } else if (v <= double(t->MinorLo)) {
        if (s == kStateNormal || (s == kStateMajorLoLo && outside)) setState(t, kStateMinorLo);
    } else if (s != kStateNormal && outside) {
        setState(t, kStateNormal);
    }
}

int ls_setLaserProc(int opcode, const uint8_t* payload, size_t length) {
    if (!sub_laser || !sub_laser->setLaserProc) return 0;
    return sub_laser->setLaserProc(opcode, payload, length);
}

// Each record is a zero byte, the opcode in big-endian, the index and up to 9 bytes of text,
// without padding. The text buffer carries the index in as decimal digits and the value out.
size_t ls_getValPerDatabaseIndex(int* count, size_t space, uint8_t* dst) {
    *count = 0;
    if (!sub_laser || !sub_laser->getDatabaseInfo || !sub_laser->getLaserProc) return 0;
    int rows = 0;
    const LaserDbRow* table = sub_laser->getDatabaseInfo(&rows);
    size_t len = 0;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < table[r].count; ++i) {
            char text[kValueTextRoom] = {};
            std::snprintf(text, sizeof text, "%d", i);
            const size_t n = sub_laser->getLaserProc(table[r].opcode, text);
            // With 254 bytes of space, a 9-byte value still fits at len 241 (241 + 13 = 254) but
            // not at 242.
            const size_t w = n < kValueWritten ? n : kValueWritten;
            // An empty, too long or unfitting value ends the whole list.
            if (n == 0 || n > kValueAccepted || len + 4 + w > space) return len;
            uint8_t* p = dst + len;
            p[0] = 0;
            msgPutBe16(p + 1, table[r].opcode);
            p[3] = uint8_t(i);
            std::memcpy(p + 4, text, w);
            len += 4 + w;
            ++*count;
        }
    }
    return len;
}

size_t ls_getLaserDatabaseUpdate(_MsgBuf* f) {
    int count = 0;
    const size_t n = ls_getValPerDatabaseIndex(&count, kListRoom, f->payload + 1);
    // Filled in last, since the count is known only after the records are written; an empty list
    // is this one zero byte.
    f->payload[0] = uint8_t(count);
    return 1 + n;
}
