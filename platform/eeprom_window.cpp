#include "platform/eeprom_window.h"

#include <eeburn/eeburn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "board.h"
#include "platform/root.h"

namespace plat {

std::string eepromWindowFile() {
    return rootPath("/dev/mem-eeprom");
}

int memOpen() {
    if (!simulated()) return board::memOpen();
    return ::open(eepromWindowFile().c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
}

void* memMap(int fd, unsigned long phys, size_t len) {
    if (!simulated()) return board::memMap(fd, phys, len);
    // The file holds the window only; a short file would fault on access.
    if (phys < EEBURN_WINDOW_PHYS || len > EEBURN_WINDOW_SIZE ||
        phys - EEBURN_WINDOW_PHYS > EEBURN_WINDOW_SIZE - len) {
        errno = ENXIO;
        return MAP_FAILED;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return MAP_FAILED;
    off_t start = static_cast<off_t>(phys - EEBURN_WINDOW_PHYS);
    if (st.st_size < start + static_cast<off_t>(len)) {
        errno = ENXIO;
        return MAP_FAILED;
    }
    return ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, start);
}

}  // namespace plat
