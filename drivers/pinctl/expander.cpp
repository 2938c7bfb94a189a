// The I/O-expander shadows and their chips. Operations change shadow bits
// and write whole ports; reads take bits from the input shadows, which
// read_IO_expander_status fills from the chips.
//
// Every change of a shadow and the chip exchanges that go with it happen
// under the segment's pin lock, and the bytes last written to each port are
// kept in the segment, so every process compares against what the chips
// really hold. A pin read takes one input shadow byte without the lock: it
// sees the byte before or after the change another holder makes, as it
// would by taking the lock before or after it.
#include <errno.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "pinctl/pinctl.h"
#include "shm.h"

using namespace pinctl;

namespace {

constexpr int kChipAddr[2] = {kChip20Addr, kChip21Addr};

// A pin's port (index into each shadow group) and bit mask; bits 8-15 of a
// port address no bit (mask 0).
struct PinRef {
    int port;
    uint8_t mask;
};

PinRef pinRef(int pin) {
    const ExpanderLine l = expanderLine(pin);
    const bool valid = (pin & 0xF) < 8;
    return {2 * l.chip + l.port, valid ? expanderMask(pin) : uint8_t(0)};
}

// An input shadow byte, read or filled by one access that the other
// processes see whole.
std::atomic_ref<uint8_t> inputShadow(ShmSegment* s, int port) {
    return std::atomic_ref<uint8_t>(s->pins.in[port]);
}

void changeBit(uint8_t& byte, uint8_t mask, bool on) {
    byte = on ? (uint8_t)(byte | mask) : (uint8_t)(byte & ~mask);
}

int writePair(int chip, unsigned char reg, const uint8_t* bytes) {
    return i2c_write(kI2cBus, kChipAddr[chip], kPairExchange, reg, bytes, 2);
}

// Writes each chip's output pair that differs from what was last written
// to it. Caller holds the pin lock.
int updateLocked(ShmSegment* s) {
    for (int chip = 0; chip < 2; ++chip) {
        const int p = 2 * chip;
        if (s->pins.out[p] == s->written[p] && s->pins.out[p + 1] == s->written[p + 1]) continue;
        const uint8_t bytes[2] = {s->pins.out[p], s->pins.out[p + 1]};
        int r = writePair(chip, kRegOutput, bytes);
        if (r < 0) return r;  // the port is written again by the next update
        s->written[p] = bytes[0];
        s->written[p + 1] = bytes[1];
    }
    return 0;
}

int setOutput(int pin, bool on, bool toChip) {
    ShmSegment* s = segment();
    PinLock lock(s);
    PinRef r = pinRef(pin);
    changeBit(s->pins.out[r.port], r.mask, on);
    return toChip ? updateLocked(s) : 0;
}

void sleepUs(int usec) {
    if (usec <= 0) return;
    struct timespec ts = {(time_t)(usec / 1000000), (long)(usec % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" int update_IO_expander_status(void) {
    ShmSegment* s = segment();
    PinLock lock(s);
    return updateLocked(s);
}

extern "C" int read_IO_expander_status(void) {
    ShmSegment* s = segment();
    PinLock lock(s);
    for (int chip = 0; chip < 2; ++chip) {
        unsigned char bytes[2];
        int r = i2c_read(kI2cBus, kChipAddr[chip], kPairExchange, kRegInput, bytes, 2);
        if (r < 0) return r;
        inputShadow(s, 2 * chip).store(bytes[0], std::memory_order_relaxed);
        inputShadow(s, 2 * chip + 1).store(bytes[1], std::memory_order_relaxed);
    }
    return 0;
}

extern "C" int set_gpio_io(int pin) {
    return setOutput(pin, true, true);
}
extern "C" int clr_gpio_io(int pin) {
    return setOutput(pin, false, true);
}
extern "C" int generic_set_gpio_io(int pin) {
    return setOutput(pin, true, false);
}
extern "C" int generic_clr_gpio_io(int pin) {
    return setOutput(pin, false, false);
}

extern "C" int get_gpio_io(int pin) {
    const PinRef r = pinRef(pin);
    return (inputShadow(segment(), r.port).load(std::memory_order_relaxed) & r.mask) ? 1 : 0;
}

// Inverts the pin for usec microseconds. The level to leave is the one the
// pin drives (output shadow): the input shadow may be stale.
extern "C" int generic_pulse_gpio_io(int pin, int usec) {
    ShmSegment* s = segment();
    bool high;
    {
        PinLock lock(s);
        PinRef r = pinRef(pin);
        high = (s->pins.out[r.port] & r.mask) != 0;
    }
    if (high) {
        clr_gpio_io(pin);
        sleepUs(usec);
        set_gpio_io(pin);
    } else {
        set_gpio_io(pin);
        sleepUs(usec);
        clr_gpio_io(pin);
    }
    return 0;
}

// Writes all shadows to both chips: outputs first, so that a pin that
// becomes an output starts at its shadow level, then directions.
extern "C" int pinctl_init(void) {
    ShmSegment* s = segment();
    PinLock lock(s);
    for (int chip = 0; chip < 2; ++chip)
        if (int r = writePair(chip, kRegOutput, &s->pins.out[2 * chip]); r < 0) return r;
    for (int chip = 0; chip < 2; ++chip)
        if (int r = writePair(chip, kRegDirection, &s->pins.dir[2 * chip]); r < 0) return r;
    return 0;
}

extern "C" int configure_io_expander(int pin, const char* direction, int value) {
    ShmSegment* s = segment();
    PinLock lock(s);
    PinRef r = pinRef(pin);
    int cmp = std::strcmp(direction, "in");
    if (cmp == 0) {
        changeBit(s->pins.dir[r.port], r.mask, true);
        return 0;
    }
    changeBit(s->pins.dir[r.port], r.mask, false);
    changeBit(s->pins.out[r.port], r.mask, (value & 0xFF) != 0);
    return cmp;
}
