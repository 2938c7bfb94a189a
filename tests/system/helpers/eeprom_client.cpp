// Test client of the EEPROM records, one real process per use:
//   eeprom_client write OFFSET LENGTH TAG COUNT   COUNT records, each LENGTH
//                                                 bytes all equal to TAG + i
//   eeprom_client watch OFFSET LENGTH STOPFILE    prints "watching", reads the
//                                                 record until STOPFILE exists,
//                                                 then prints "mixed=N"
//   eeprom_client dump                            the whole image in hex
//   eeprom_client hold                            takes "/eepromsem", prints
//                                                 "held" and waits forever
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/eeprom.h"
#include "platform/ipc_access.h"

namespace {

uint32_t num(const char* s) {
    return uint32_t(std::strtoul(s, nullptr, 0));
}

int write(uint32_t offset, uint32_t length, uint32_t tag, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        EepromReq r{};
        r.offset = offset;
        r.length = length;
        std::memset(r.data, int((tag + i) & 0xFF), length);
        if (dsSetEeprom(0, &r) != 0) return 1;
    }
    std::printf("written\n");
    return 0;
}

int watch(uint32_t offset, uint32_t length, const char* stopFile) {
    unsigned mixed = 0;
    std::printf("watching\n");
    std::fflush(stdout);
    for (uint32_t i = 0;; i++) {
        if (i % 64 == 0 && access(stopFile, F_OK) == 0) break;
        EepromReq r{};
        r.offset = offset;
        r.length = length;
        if (dsGetEeprom(0, &r) != 0) return 1;
        for (uint32_t k = 1; k < length; k++) {
            if (r.data[k] != r.data[0]) {
                mixed++;
                break;
            }
        }
    }
    std::printf("mixed=%u\n", mixed);
    return 0;
}

int dump() {
    for (uint32_t off = 0; off < kEepromSize; off += 64) {
        EepromReq r{};
        r.offset = off;
        r.length = 64;
        if (dsGetEeprom(0, &r) != 0) return 1;
        for (uint32_t k = 0; k < 64; k++) std::printf("%02x", r.data[k]);
    }
    std::printf("\n");
    return 0;
}

int hold() {
    sem_t* s = sem_open(kEepromSemName, O_CREAT, plat::kIpcMode, 1);
    if (s == SEM_FAILED || sem_wait(s) != 0) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 6)
        return write(num(argv[2]), num(argv[3]), num(argv[4]), num(argv[5]));
    if (mode == "watch" && argc == 5) return watch(num(argv[2]), num(argv[3]), argv[4]);
    if (mode == "dump") return dump();
    if (mode == "hold") return hold();
    std::fprintf(stderr, "usage: eeprom_client write|watch|dump|hold ...\n");
    return 2;
}
