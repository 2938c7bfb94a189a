// Changes of watched SoC GPIO lines, forwarded to the simulated board.
//
// A sysfs value file keeps only its last level, but the display bus lines
// change about 1,400 times in one redraw. Under a root, every write that
// changes the level of a watched line is also sent, in order and none
// lost, as one record on a stream socket of the simulated board. While the
// board cannot be reached the changes are kept and go out once it can; past
// kKept of them the oldest are dropped, logged once until all are sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::gpio_forward {

inline constexpr const char* kSockPath = "/sim/gpio.sock";  // inside the root
// The display's shift-register clock, data and latch, register select,
// read/write and enable lines.
inline constexpr int kWatched[] = {228, 229, 232, 233, 234, 235};
// Changes kept while the board cannot be reached: about a dozen redraws.
inline constexpr size_t kKept = 16384;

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
