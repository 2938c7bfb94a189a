// The display controller: HD44780-style commands and characters over the
// shift register and the three control lines of the board pin layer.
#include <time.h>

#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"
#include "display_state.h"

namespace {

// Commands and characters both go out as a pulse on the enable line, with the register-select line
// telling them apart; the routines further down are sequences of such pulses. disp_ControlInit has
// to run before the others. disp_OnScreen sends the two buffered rows, and disp::curRow then
// decides which row the cursor returns to.
constexpr int kRegisterSelect = 0xE8;  // SoC 232
constexpr int kReadWrite = 0xE9;       // SoC 233
constexpr int kEnable = 0xEB;          // SoC 235
constexpr int kStepUs = 500;

void sleepUs(int us) {
    timespec ts{us / 1000000, long(us % 1000000) * 1000};
    // A signal that cuts the sleep short leaves the unslept time in ts, so the loop waits only for
    // the remainder.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

void (*gWait)(int) = sleepUs;

void wait(int us) {
    gWait(us);
}

void putRow(int row) {
    const char* r = disp_getDisplayBuffer(row);
    for (size_t i = 0; i < kDispCols && r[i]; ++i) disp_WriteData(uint8_t(r[i]));
}

}  // namespace

void disp_SetWait(void (*w)(int)) {
    gWait = w ? w : sleepUs;
}

void disp_Config(int command) {
    DISP_CONTROL_OUTBIT(kEnable, 0);
    DISP_CONTROL_OUTBIT(kReadWrite, 0);
    DISP_CONTROL_OUTBIT(kRegisterSelect, 0);
    DISP_DATA_OUTBYTE(command);
    DISP_CONTROL_OUTBIT(kEnable, 1);
    wait(kStepUs);
    DISP_CONTROL_OUTBIT(kEnable, 0);
    wait(kStepUs);
}

void disp_WriteData(int character) {
    DISP_CONTROL_OUTBIT(kEnable, 0);
    DISP_CONTROL_OUTBIT(kRegisterSelect, 1);
    DISP_CONTROL_OUTBIT(kReadWrite, 0);
    DISP_CONTROL_OUTBIT(kEnable, 1);
    wait(kStepUs);
    // Enable is already high here: the controller latches the byte on the falling edge, so it must
    // have settled before enable drops.
    DISP_DATA_OUTBYTE(character);
    wait(kStepUs);
    DISP_CONTROL_OUTBIT(kEnable, 0);
}

void disp_ControlInit() {
    wait(50000);
    disp::clearRows();
    DISP_DATA_OUTBYTE(0);
    DISP_CONTROL_OUTBYTE(DISP_CONTROL_INBYTE() & 0x1F);
    wait(10000);
    for (int c : {0x38, 0x08, 0x01, 0x06, 0x0F}) disp_Config(c);
}

void disp_OnScreen(int home, int clear) {
    disp_Config(0x0C);
    if (clear) disp_Config(0x01);
    disp_Config(0x80);
    putRow(0);
    // 0xC0 is the set-address command 0x80 plus 0x40, the address where the second row starts.
    disp_Config(0xC0);
    putRow(1);
    if (home) {
        disp_Config(0x02);
        disp::curRow = 0;
    } else {
        disp_Config(disp::curRow ? 0xC0 : 0x80);
    }
    disp_Config(0x0F);
}

void disp_CurMove(int columns) {
    disp_Config(0x0C);
    if (columns > 39) {
        disp_Config(disp::curRow ? 0xC0 : 0x02);
        columns = 40 - columns;
    }
    // On row 0 a left move becomes a plain home, whatever its distance; on row 1 a value of -3
    // sends 0x10 three times.
    if (columns < 0 && disp::curRow == 0) {
        disp_Config(0x02);
    } else {
        for (int i = 0; i < (columns < 0 ? -columns : columns); ++i)
            disp_Config(columns > 0 ? 0x14 : 0x10);
    }
    disp_Config(0x0F);
}

void disp_ResetCursor() {
    disp::curRow = 0;
    disp_Config(0x02);
}
