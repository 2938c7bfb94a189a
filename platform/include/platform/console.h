// The system console, told by its device number: a path can be named
// anything in a namespace of its own, a device number cannot be chosen.
#pragma once

#include <sys/types.h>

#include <optional>

namespace plat {

// Under a root, the board path that names the simulated board's console:
// a link to the device (the pseudo-terminal of `chassis login --console`),
// there while that session runs.
inline constexpr const char* kConsolePath = "/dev/console";

// The device number of the console: Linux's /dev/console (character
// device 5:1) on the board; under a root the character device that the
// root's kConsolePath leads to, none while it names none.
std::optional<dev_t> consoleDevice();

// True when the descriptor is open on that character device; false
// where there is no console.
bool onConsole(int fd);

}  // namespace plat
