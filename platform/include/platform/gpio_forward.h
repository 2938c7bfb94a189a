// Changes of watched SoC GPIO lines, forwarded to the simulated board.
//
// A sysfs value file keeps only its last level, but the display bus lines
// change about 1,400 times in one redraw. Under a root, every write that
// changes the level of a watched line is also sent, in order and none
// lost, as one record on a stream socket of the simulated board.
#pragma once

#include <cstdint>

namespace plat::gpio_forward {

inline constexpr const char* kSockPath = "/sim/gpio.sock";  // inside the root
// The display's shift-register clock, data and latch, register select,
// read/write and enable lines.
inline constexpr int kWatched[] = {228, 229, 232, 233, 234, 235};

// One change on the socket (host-only, native layout).
struct Change {
    uint16_t gpio;
    uint8_t level;  // 0 or 1
    uint8_t pad;
};
static_assert(sizeof(Change) == 4);

// Called by the sysfs layer after a write of text to the value file of a
// line (root applied or not).
void lineWritten(int gpio, const char* text);

// Tests: every change goes to fn instead of the socket (nullptr: socket).
void setObserver(void (*fn)(int gpio, int level));

}  // namespace plat::gpio_forward
