// System LED colours of the unit.
#pragma once

void led_AllGreen();
void led_AllRed();
void led_AllYellow();
void led_AllOff();
// The colour of a severity: 0 green, 1 or 2 yellow, anything higher red.
void led_ShowSeverity(int severity);
