// Board signals of the gateway on libpinctl's pin codes. Expander reads use
// the input shadows, except those said to be fresh (get_gpio re-reads both
// chips, which keeps the shadows current for every other process).
#include "IO_module/board_signals.h"

#include <cstdio>

#include "pinctl/pinctl.h"

// Starts in two-way mode (2); submod_Init replaces this with the mode kept in the EEPROM.
std::atomic<int> vrn_remote_comm{2};

namespace {

namespace pin = pinctl::pin;

// Bit 4 of the display control byte reads the module reset line.
constexpr int kDispCtlIn4 = pin::kModuleReset;

bool validIndex(int i, int count) {
    return i >= 0 && i < count;
}

// Uses the direct pin calls, whereas driveLed goes through the expander shadows.
void drive(int pin, bool high) {
    if (high)
        set_gpio(pin);
    else
        clr_gpio(pin);
}

// LED lines go through the expander shadows one after the other; a line
// that already holds its level writes nothing.
void driveLed(bool a, bool b) {
    // The lines change in turn, so a colour change can pass through another state: green to red
    // clears A first and is briefly off, while red to green sets A first and is briefly yellow.
    if (a)
        set_gpio_io(pin::kLedA);
    else
        clr_gpio_io(pin::kLedA);
    if (b)
        set_gpio_io(pin::kLedB);
    else
        clr_gpio_io(pin::kLedB);
}

}  // namespace

// Pin i supplies bit i: pins 0 and 2 high give 5.
int HWVER_GETVAL() {
    int v = 0;
    for (int i = 0; i < 3; ++i)
        if (get_gpio(pin::kHwVersion[i])) v |= 1 << i;
    return v;
}

int readHubId() {
    return kHubId;
}

int isDisplayPresent() {
    return get_gpio(pin::kDisplayPresent) == 0 ? 1 : 0;
}

int isSFPAlarm(int index) {
    // In mode 1 no cage pin is read. Together with isSFPPresent returning 1, this makes
    // submod_sfpState report 0.
    if (vrn_remote_comm == 1) return 0;
    if (!validIndex(index, 2)) return 0;
    return get_gpio(pin::kSfpAlarm[index]) == 1 ? 1 : 0;
}

int isSFPPresent(int index) {
    if (vrn_remote_comm == 1) return 1;
    if (!validIndex(index, 2)) return 0;
    return get_gpio_io(pin::kSfpPresent[index]) == 0 ? 1 : 0;
}

// Any reading but 1 counts as present, and in isPowerSupplyAlarm any reading but 1 counts as an
// alarm.
int isPowerSupplyPresent(int supply) {
    if (!validIndex(supply, 2)) return 0;
    return get_gpio_io(pin::kSupplyPresent[supply]) != 1 ? 1 : 0;
}

int isPowerSupplyAlarm(int supply) {
    if (!validIndex(supply, 2)) return 0;
    return get_gpio_io(pin::kSupplyGood[supply]) != 1 ? 1 : 0;
}

// The index is zero-based, 0 to 9; anything outside reads as absent.
int PRESENCE_GETVAL(int slotIndex) {
    if (!validIndex(slotIndex, 10)) return 0;
    return get_gpio_io(pin::kPresence[slotIndex]) == 0 ? 1 : 0;
}

int isAlarmActive(int) {
    return get_gpio_io(pin::kChassisAlarm) == 0 ? 1 : 0;
}

int BT_INBYTE() {
    // The shadows are refreshed before the loop, because get_gpio_io would otherwise return older
    // button levels. Buttons 0 and 3 pressed give 9.
    update_IO_expander_status();
    read_IO_expander_status();
    int v = 0;
    for (int i = 0; i < 5; ++i)
        if (get_gpio_io(pin::kButtons[i]) == 1) v |= 1 << i;
    return v;
}

int DISP_CONTROL_INBYTE() {
    struct Bit {
        int pin;
        int bit;
    };
    // Bit 3 has no pin and stays 0 in the result.
    static constexpr Bit kBits[] = {{pin::kDisplayClock, 0},    {pin::kDisplayLatch, 1},
                                    {pin::kDisplayData, 2},     {kDispCtlIn4, 4},
                                    {pin::kDisplaySelect, 5},   {pin::kDisplayEnable, 6},
                                    {pin::kDisplayReadWrite, 7}};
    int v = 0;
    for (const Bit& b : kBits)
        if (get_gpio(b.pin) != 0) v |= 1 << b.bit;
    return v;
}

// Just the low byte counts, so 0x100 switches the power off.
void setDisplayPower(int on) {
    drive(pin::kDisplayPower, (on & 0xFF) != 0);
}

void LED_SYS_RED() {
    driveLed(false, true);
}
void LED_SYS_YELLOW() {
    driveLed(true, true);
}
void LED_SYS_GREEN() {
    driveLed(true, false);
}
void LED_SYS_OFF() {
    driveLed(false, false);
}

void DISP_CLKLOW() {
    drive(pin::kDisplayClock, false);
}
void DISP_CLKHI() {
    drive(pin::kDisplayClock, true);
}
void DISP_ENABLE() {
    drive(pin::kDisplayLatch, true);
}
void DISP_DISABLE() {
    drive(pin::kDisplayLatch, false);
}
void DISP_DATAOUT(int bit) {
    drive(pin::kDisplayData, (bit & 0xFF) != 0);
}

void DISP_CONTROL_OUTBIT(int pin, int level) {
    drive(pin & 0xFFFF, (level & 0xFF) != 0);
}

// Bits 0 to 4 are ignored. 0xA0 raises select and read/write and lowers enable.
void DISP_CONTROL_OUTBYTE(int byte) {
    drive(pin::kDisplaySelect, (byte & 0x20) != 0);
    drive(pin::kDisplayEnable, (byte & 0x40) != 0);
    drive(pin::kDisplayReadWrite, (byte & 0x80) != 0);
}

// Sends the highest bit first and sets each data level while the clock is low, so it is stable at
// the rising edge. 0xA1 goes out as 1, 0, 1, 0, 0, 0, 0, 1, and the clock is left high.
void mm74_DataOut(int byte) {
    for (int bit = 7; bit >= 0; --bit) {
        DISP_CLKLOW();
        DISP_DATAOUT((byte >> bit) & 1);
        DISP_CLKHI();
    }
}

// The latch stays low while the eight bits shift and is pulsed once at the end, so the
// half-shifted byte is not latched.
void DISP_DATA_OUTBYTE(int byte) {
    DISP_DISABLE();
    mm74_DataOut(byte);
    DISP_ENABLE();
    DISP_DISABLE();
}

void enableSFPTxLocal(int) {
    std::printf("file %s: %s TBD\n", "drivers/IO_module", "enableSFPTxLocal");
}
