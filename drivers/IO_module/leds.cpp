// System LED colours; the power-supply alarm states that choose them come
// with the alarm part.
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
