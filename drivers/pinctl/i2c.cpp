// i2c exchanges with the expanders: one open, slave selection and transfer
// per call; no descriptor stays open.
#include "platform/i2c.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "pinctl/pinctl.h"

using namespace pinctl;

namespace {

// "/dev/i2c-<bus>", put together without formatting or allocation: the
// gateway exchanges with the expanders several times a millisecond.
struct BusPath {
    char text[32];
    explicit BusPath(int bus) {
        constexpr char kPrefix[] = "/dev/i2c-";
        std::memcpy(text, kPrefix, sizeof kPrefix - 1);
        char* end = std::to_chars(text + sizeof kPrefix - 1, text + sizeof text - 1, bus).ptr;
        *end = '\0';
    }
};

// Checks the opened bus and selects the slave: 0, -1 when the device does not open,
// or the slave selection's negative result.
int openBus(plat::I2cDev& dev, int addr) {
    if (!dev.isOpen()) return -1;
    int r = dev.setSlave(addr);
    return r < 0 ? r : 0;
}

}  // namespace

extern "C" int i2c_write(int bus, int addr, int type, unsigned char cmd, const unsigned char* msg,
                         int len) {
    plat::I2cDev dev(BusPath(bus).text);
    if (int r = openBus(dev, addr); r < 0) return r;
    if (type == kPairExchange) {
        if (len != 2) return 0;
        const unsigned char bytes[3] = {cmd, msg[0], msg[1]};
        return (int)dev.write(bytes, sizeof bytes);
    }
    if (len < 0) return -1;
    return (int)dev.write(msg, (size_t)len);
}

// Succeeds only when exactly the bytes asked for were read, so that a short
// or failed read never hands back bytes the chip did not send.
extern "C" int i2c_read(int bus, int addr, int type, unsigned char cmd, unsigned char* msg,
                        int len) {
    plat::I2cDev dev(BusPath(bus).text);
    if (int r = openBus(dev, addr); r < 0) return r;
    if (type == kPairExchange) {
        if (len != 2) return 0;
        ssize_t w = dev.write(&cmd, 1);
        if (w != 1) return w < 0 ? (int)w : -1;
        unsigned char bytes[2];
        ssize_t r = dev.read(bytes, sizeof bytes);
        if (r != (ssize_t)sizeof bytes) return r < 0 ? (int)r : -1;
        msg[0] = bytes[0];
        msg[1] = bytes[1];
        return (int)r;
    }
    if (len < 0) return -1;
    std::vector<unsigned char> bytes((size_t)len);
    ssize_t r = dev.read(bytes.data(), bytes.size());
    if (r != (ssize_t)len) return r < 0 ? (int)r : -1;
    std::copy(bytes.begin(), bytes.end(), msg);
    return (int)r;
}

extern "C" int i2c_init(int bus) {
    return plat::I2cDev(BusPath(bus).text).isOpen() ? 0 : -1;
}
