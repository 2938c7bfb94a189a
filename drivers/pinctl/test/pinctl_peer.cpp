// Second process of the libpinctl tests. Commands:
//   attach             attach the segment
//   zero               exit 0 when shadows, written bytes and image are all zero
//   peek OFF / poke OFF VAL   read / write one segment byte (printed in decimal)
//   set PIN / clr PIN  set_gpio_io / clr_gpio_io; prints the result
//   update             update_IO_expander_status; prints the result
//   toggle PIN N       N pairs of set and clear, then set; exit 0 when all succeeded
//   hold PIN           take the pin lock, read the pin's output shadow byte,
//                      print "held", and on a line from stdin store the byte
//                      with the pin's bit set and release the lock
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../shm.h"
#include "pinctl/pinctl.h"

namespace {

unsigned char* seg() {
    return get_shm_eepromp() - pinctl::kEepromImageOffset;
}

long num(const char* s) {
    return std::strtol(s, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* cmd = argv[1];
    if (!std::strcmp(cmd, "attach")) {
        get_shm_eepromp();
        return 0;
    }
    if (!std::strcmp(cmd, "zero")) {
        auto* s = reinterpret_cast<pinctl::ShmSegment*>(seg());
        for (uint8_t b : s->eeprom)
            if (b) return 1;
        for (size_t i = 0; i < pinctl::kWrittenOffset + sizeof s->written; ++i)
            if (seg()[i]) return 1;
        return 0;
    }
    if (!std::strcmp(cmd, "peek") && argc == 3) {
        std::printf("%d\n", seg()[num(argv[2])]);
        return 0;
    }
    if (!std::strcmp(cmd, "poke") && argc == 4) {
        seg()[num(argv[2])] = (unsigned char)num(argv[3]);
        return 0;
    }
    if (!std::strcmp(cmd, "set") && argc == 3) {
        std::printf("%d\n", set_gpio_io((int)num(argv[2])));
        return 0;
    }
    if (!std::strcmp(cmd, "clr") && argc == 3) {
        std::printf("%d\n", clr_gpio_io((int)num(argv[2])));
        return 0;
    }
    if (!std::strcmp(cmd, "update")) {
        std::printf("%d\n", update_IO_expander_status());
        return 0;
    }
    if (!std::strcmp(cmd, "toggle") && argc == 4) {
        int pin = (int)num(argv[2]);
        bool ok = true;
        for (long i = 0; i < num(argv[3]); ++i)
            ok = set_gpio_io(pin) >= 0 && clr_gpio_io(pin) >= 0 && ok;
        return set_gpio_io(pin) >= 0 && ok ? 0 : 1;
    }
    if (!std::strcmp(cmd, "hold") && argc == 3) {
        int pin = (int)num(argv[2]);
        int port = ((pin & pinctl::kChip21) ? 2 : 0) + ((pin & pinctl::kPort1) ? 1 : 0);
        pinctl::ShmSegment* s = pinctl::segment();
        pinctl::PinLock lock(s);
        uint8_t v = (uint8_t)(s->pins.out[port] | (1u << (pin & 7)));
        std::printf("held\n");
        std::fflush(stdout);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
        s->pins.out[port] = v;
        return 0;
    }
    return 2;
}
