// Module bus, I2C bus 1 (channel 0): each slot's module is the slave at
// bus address = slot number; a frame is written in one transfer and read
// back in three (length high byte or short length, low byte, body).
#include <cstdio>
#include <memory>

#include "modmsg/channels.h"
#include "modmsg/frame.h"
#include "modmsg/routes.h"
#include "modmsg/timers.h"
#include "platform/i2c.h"
#include "seams.h"

std::atomic<int> I2C1_current_module_id{-1};
std::atomic<uint8_t> I2C1_CommState{0};

namespace {

// Used only by the thread that holds the module-bus semaphore.
// Never destroyed: a polling thread may still hold it while exit handlers run.
std::unique_ptr<plat::I2cDev>& i2c1_fd = *new std::unique_ptr<plat::I2cDev>;

bool devOpen(const char* path) {
    i2c1_fd = std::make_unique<plat::I2cDev>(path);
    return i2c1_fd->isOpen();
}
int devSetSlave(int address) {
    return i2c1_fd ? i2c1_fd->setSlave(address) : -1;
}
ssize_t devWrite(const void* buf, size_t len) {
    return i2c1_fd ? i2c1_fd->write(buf, len) : -1;
}
ssize_t devRead(void* buf, size_t len) {
    return i2c1_fd ? i2c1_fd->read(buf, len) : -1;
}

const I2cBusOps kDevice = {devOpen, devSetSlave, devWrite, devRead};
const I2cBusOps* gBus = &kDevice;

// Below this a first byte is the length's high byte (lengths reach 268).
constexpr uint8_t kShortLengthFrom = 3;

int i2c1_open() {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/i2c-%d", kModuleBus);
    return gBus->open(path) ? 0 : -9;
}

}  // namespace

void i2cSetBusOps(const I2cBusOps* ops) {
    gBus = ops ? ops : &kDevice;
}

int i2cInit() {
    return i2c1_open();
}

int i2c_SelectSlave(int address) {
    return gBus->setSlave(address & 0xff) == 0 ? kMsgOk : kMsgNotSelectable;
}

int I2C1_SelectSlave(int address) {
    // A failed selection shows in the next read or write.
    i2c_SelectSlave(address);
    return kMsgOk;
}

int I2C1_SendBlock(const uint8_t* buffer, uint16_t length, int* sent) {
    ssize_t n = gBus->write(buffer, length);
    if (n == ssize_t(length)) {
        if (sent) *sent = int(n);
        I2C1_OnTransmitData();
        return kMsgOk;
    }
    if (sent) *sent = int(n);
    return kMsgWriteFailed;
}

int I2C1_RecvBlock(uint8_t* buffer, uint16_t size, int* received) {
    *received = 0;
    uint8_t b;
    ssize_t n = gBus->read(&b, 1);
    if (n != 1) {
        *received = int(n);
        return kMsgNoData;
    }
    uint16_t len = b;
    if (b < kShortLengthFrom) {
        n = gBus->read(&b, 1);
        if (n != 1) {
            *received = int(n);
            return kMsgNoData;
        }
        len = uint16_t(len << 8 | b);
    }
    // The whole frame must fit both the longest frame and the caller's room.
    if (len == 0 || len > kMsgLengthMax || size_t(len) + 2 > size) return kMsgNoData;
    msgPutBe16(buffer, len);
    n = gBus->read(buffer + 2, len);
    if (n != ssize_t(len)) {
        *received = int(n);
        return kMsgNoData;
    }
    *received = len + 2;
    return kMsgOk;
}

int I2C1_GetCharsInRxBuf() {
    return 0;
}

int I2C1_Init() {
    return 0;
}

void I2C1_ReadyForRx(int flag) {
    if (flag != 0) return;
    int slot = I2C1_current_module_id.load();
    if (slot < 0 || I2C1_CommState.load() != 2 || I2C1_TransmitReady_timer.load() != 0) return;
    const MsgRoutes& r = msg_routes();
    if (r.modulePresent && r.modulePresent(slot)) I2C1_CommState = 0;
}
