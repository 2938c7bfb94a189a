// System LED colours of the unit.
#pragma once

void led_AllGreen();
void led_AllRed();
void led_AllYellow();
void led_AllOff();
