// The EEPROM window: 8 KB of the board's physical address space, mapped
// through "/dev/mem". Under a root the window is a file of the root, mapped
// the same way, so that several processes share its bytes.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Board-style path of the simulated window's file, taken inside the root.
inline constexpr const char* kEepromWindowPath = "/dev/mem-eeprom";

// The file under the root that holds the simulated window.
std::string eepromWindowFile();

// Opens "/dev/mem" read-write with synchronous access (the window file under
// a root). Returns the descriptor or -1 with errno set.
int memOpen();

// Maps len bytes at physical address phys, readable, writable, shared and
// locked in memory. Under a root only the EEPROM window can be mapped, and
// only when the window file is large enough. Returns MAP_FAILED with errno
// set on failure. A lock that fails leaves the mapping usable; the first
// such failure of the process is logged.
void* memMap(int fd, unsigned long phys, size_t len);

}  // namespace plat
