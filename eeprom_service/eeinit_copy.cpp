#include <eeburn/eeburn.h>
#include <pinctl/segment.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "eeinit.h"
#include "platform/eeprom_window.h"

namespace {
unsigned char* eeprom_window = nullptr;  // mapped once per process
unsigned char* shm_eepromp = nullptr;
}  // namespace

int dsInitEeprom() {
    if (!eeprom_window) {
        // Opens the window, never creates it: no file-creation mask matters.
        int fd = plat::memOpen();
        if (fd < 0) {
            std::perror("open /dev/mem");
            std::printf("%s: unable to open %s\n", "dsInitEeprom", "/dev/mem");
            return fd;
        }
        void* map = plat::memMap(fd, EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
        ::close(fd);  // the mapping outlives the descriptor
        if (map == MAP_FAILED) {
            std::printf("can't mmap 0x%x\n", EEBURN_WINDOW_PHYS);
            return -1;
        }
        eeprom_window = static_cast<unsigned char*>(map);
    }
    shm_eepromp = get_raw_shm_eepromp();
    std::memcpy(shm_eepromp, eeprom_window, EEBURN_WINDOW_SIZE);
    return 0;
}
