#include "platform/eeprom_window.h"

#include <eeburn/eeburn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "board.h"
#include "platform/log.h"
#include "platform/root.h"

namespace plat {

namespace {

std::atomic<bool> gLockReported{false};

// The window stays in memory so that a read never waits for a page-in. A
// lock that cannot be had (no right, or the limit reached) leaves a working
// mapping: said once per process, and the program goes on.
void lockInMemory(void* map, size_t len) {
    if (map == MAP_FAILED || ::mlock(map, len) == 0) return;
    int err = errno;
    if (!gLockReported.exchange(true))
        logMsg(LOG_WARNING, "EEPROM window not locked in memory, errno %d\n", err);
}

void* simMap(int fd, unsigned long phys, size_t len) {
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

}  // namespace

std::string eepromWindowFile() {
    return rootPath(kEepromWindowPath);
}

int memOpen() {
    if (!simulated()) return board::memOpen();
    return ::open(eepromWindowFile().c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
}

void* memMap(int fd, unsigned long phys, size_t len) {
    void* map = simulated() ? simMap(fd, phys, len) : board::memMap(fd, phys, len);
    lockInMemory(map, len);
    return map;
}

}  // namespace plat
