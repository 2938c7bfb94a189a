// Board back end of the EEPROM window: the board's /dev/mem.
#include <fcntl.h>
#include <sys/mman.h>

#include "../board.h"

namespace plat::board {

bool present() {
    return true;
}

int memOpen() {
    return ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
}

void* memMap(int fd, unsigned long phys, size_t len) {
    return ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd,
                  static_cast<off_t>(phys));
}

}  // namespace plat::board
