// The system console, told by its device number: a path can be named
// anything in a namespace of its own, a device number cannot be chosen.
#pragma once

#include <sys/types.h>

#include <optional>

namespace plat {

// The device number of the console: Linux's /dev/console (character
// device 5:1) on the board; none under a root, whose simulated board has
// no console.
std::optional<dev_t> consoleDevice();

// True when the descriptor is open on that character device; false
// where there is no console.
bool onConsole(int fd);

}  // namespace plat
