// System LED colours: the four whole-LED settings and the colour of a
// severity (0 green, 1 or 2 yellow, above red).
#include "IO_module/leds.h"

#include "IO_module/board_signals.h"

void led_AllGreen() {
    LED_SYS_GREEN();
}
void led_AllRed() {
    LED_SYS_RED();
}
void led_AllYellow() {
    LED_SYS_YELLOW();
}
void led_AllOff() {
    LED_SYS_OFF();
}

void led_ShowSeverity(int severity) {
    if (severity <= 0)
        led_AllGreen();
    else if (severity <= 2)
        led_AllYellow();
    else
        led_AllRed();
}
