// Board signals of the gateway on libpinctl's pin codes. Expander reads use
// the input shadows, except those said to be fresh (get_gpio re-reads both
// chips, which keeps the shadows current for every other process).
#include "IO_module/board_signals.h"

#include <cstdio>

#include "pinctl/pinctl.h"

std::atomic<int> vrn_remote_comm{2};

namespace {

constexpr int kHwVerPins[] = {0x1110, 0x1111, 0x1112};
constexpr int kDisplayPresentPin = 0x1116;
constexpr int kDisplayPowerPin = 0x1113;
constexpr int kSfpAlarmLines[] = {230, 231};
constexpr int kSfpPresentPins[] = {0x1114, 0x1115};
constexpr int kSupplyPresentPins[] = {0x1012, 0x1013};
constexpr int kSupplyAlarmPins[] = {0x1014, 0x1015};
constexpr int kPresencePins[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                 0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
constexpr int kChassisAlarmPin = 0x1017;
constexpr int kButtonPins[] = {0x1100, 0x1101, 0x1102, 0x1103, 0x1104};
constexpr int kLedLineA = 0x1105;
constexpr int kLedLineB = 0x1106;
constexpr int kDispClock = 228;
constexpr int kDispData = 229;
constexpr int kDispLatch = 234;
constexpr int kDispCtl5 = 232;
constexpr int kDispCtl6 = 235;
constexpr int kDispCtl7 = 233;
constexpr int kDispCtlIn4 = 0x1117;

bool validIndex(int i, int count) {
    return i >= 0 && i < count;
}

void drive(int pin, bool high) {
    if (high)
        set_gpio(pin);
    else
        clr_gpio(pin);
}

// LED lines go through the expander shadows one after the other; a line
// that already holds its level writes nothing.
void driveLed(bool a, bool b) {
    if (a)
        set_gpio_io(kLedLineA);
    else
        clr_gpio_io(kLedLineA);
    if (b)
        set_gpio_io(kLedLineB);
    else
        clr_gpio_io(kLedLineB);
}

}  // namespace

int HWVER_GETVAL() {
    int v = 0;
    for (int i = 0; i < 3; ++i)
        if (get_gpio(kHwVerPins[i])) v |= 1 << i;
    return v;
}

int readHubId() {
    return kHubId;
}

int isDisplayPresent() {
    return get_gpio(kDisplayPresentPin) == 0 ? 1 : 0;
}

int isSFPAlarm(int index) {
    if (vrn_remote_comm == 1) return 0;
    if (!validIndex(index, 2)) return 0;
    return get_gpio(kSfpAlarmLines[index]) == 1 ? 1 : 0;
}

int isSFPPresent(int index) {
    if (vrn_remote_comm == 1) return 1;
    if (!validIndex(index, 2)) return 0;
    return get_gpio_io(kSfpPresentPins[index]) == 0 ? 1 : 0;
}

int isPowerSupplyPresent(int supply) {
    if (!validIndex(supply, 2)) return 0;
    return get_gpio_io(kSupplyPresentPins[supply]) != 1 ? 1 : 0;
}

int isPowerSupplyAlarm(int supply) {
    if (!validIndex(supply, 2)) return 0;
    return get_gpio_io(kSupplyAlarmPins[supply]) != 1 ? 1 : 0;
}

int PRESENCE_GETVAL(int slotIndex) {
    if (!validIndex(slotIndex, 10)) return 0;
    return get_gpio_io(kPresencePins[slotIndex]) == 0 ? 1 : 0;
}

int isAlarmActive(int) {
    return get_gpio_io(kChassisAlarmPin) == 0 ? 1 : 0;
}

int BT_INBYTE() {
    update_IO_expander_status();
    read_IO_expander_status();
    int v = 0;
    for (int i = 0; i < 5; ++i)
        if (get_gpio_io(kButtonPins[i]) == 1) v |= 1 << i;
    return v;
}

int DISP_CONTROL_INBYTE() {
    struct Bit {
        int pin;
        int bit;
    };
    static constexpr Bit kBits[] = {{kDispClock, 0},  {kDispLatch, 1}, {kDispData, 2},
                                    {kDispCtlIn4, 4}, {kDispCtl5, 5},  {kDispCtl6, 6},
                                    {kDispCtl7, 7}};
    int v = 0;
    for (const Bit& b : kBits)
        if (get_gpio(b.pin) != 0) v |= 1 << b.bit;
    return v;
}

void setDisplayPower(int on) {
    drive(kDisplayPowerPin, (on & 0xFF) != 0);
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
    drive(kDispClock, false);
}
void DISP_CLKHI() {
    drive(kDispClock, true);
}
void DISP_ENABLE() {
    drive(kDispLatch, true);
}
void DISP_DISABLE() {
    drive(kDispLatch, false);
}
void DISP_DATAOUT(int bit) {
    drive(kDispData, (bit & 0xFF) != 0);
}

void DISP_CONTROL_OUTBIT(int pin, int level) {
    drive(pin & 0xFFFF, (level & 0xFF) != 0);
}

void DISP_CONTROL_OUTBYTE(int byte) {
    drive(kDispCtl5, (byte & 0x20) != 0);
    drive(kDispCtl6, (byte & 0x40) != 0);
    drive(kDispCtl7, (byte & 0x80) != 0);
}

void mm74_DataOut(int byte) {
    for (int bit = 7; bit >= 0; --bit) {
        DISP_CLKLOW();
        DISP_DATAOUT((byte >> bit) & 1);
        DISP_CLKHI();
    }
}

void DISP_DATA_OUTBYTE(int byte) {
    DISP_DISABLE();
    mm74_DataOut(byte);
    DISP_ENABLE();
    DISP_DISABLE();
}

void enableSFPTxLocal(int) {
    std::printf("file %s: %s TBD\n", "drivers/IO_module", "enableSFPTxLocal");
}
