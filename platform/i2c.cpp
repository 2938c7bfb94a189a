#include "platform/i2c.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "board.h"
#include "platform/i2c_expander_model.h"
#include "platform/i2c_module_bus.h"
#include "platform/log.h"
#include "platform/root.h"

namespace plat {

// A simulated bus: the device path it stands in for and its back end.
struct SimI2cBus {
    const char* path;
    void* (*open)();
    void (*close)(void*);
    ssize_t (*transfer)(void*, int addr, bool read, uint8_t* buf, size_t len);
};

namespace {

// One row per simulated bus.
const SimI2cBus kSimBuses[] = {
    {"/dev/i2c-0", expander_model::open, expander_model::close, expander_model::transfer},
    {"/dev/i2c-1", module_bus::open, module_bus::close, module_bus::transfer},
};

const SimI2cBus* simBus(const char* path) {
    for (const SimI2cBus& b : kSimBuses)
        if (std::strcmp(b.path, path) == 0) return &b;
    return nullptr;
}

}  // namespace

I2cDev::I2cDev(const char* path) {
    if (!simulated()) {
        fd_.reset(board::i2cOpen(path));
        return;
    }
    sim_ = simBus(path);
    if (!sim_) {
        logMsg(LOG_ERR, "no simulated i2c bus %s", path);
        errno = ENODEV;
        return;
    }
    simState_ = sim_->open();
    if (!simState_) sim_ = nullptr;
}

I2cDev::~I2cDev() {
    if (sim_) sim_->close(simState_);
}

int I2cDev::setSlave(int addr) {
    if (sim_) {
        // The request only records the address, as i2c-dev does; a missing
        // chip shows in the transfers.
        if (addr < 0 || addr > 0x7f) {
            errno = EINVAL;
            return -1;
        }
        slave_ = addr;
        return 0;
    }
    if (!fd_) {
        errno = EBADF;
        return -1;
    }
    return board::i2cSetSlave(fd_.get(), addr);
}

ssize_t I2cDev::write(const void* buf, size_t len) {
    if (sim_) {
        if (slave_ < 0) {
            errno = EINVAL;
            return -1;
        }
        // Room for the longest module frame (270 bytes) with margin.
        uint8_t copy[512];
        if (len > sizeof copy) {
            errno = EINVAL;
            return -1;
        }
        std::memcpy(copy, buf, len);
        return sim_->transfer(simState_, slave_, false, copy, len);
    }
    return ::write(fd_.get(), buf, len);
}

ssize_t I2cDev::read(void* buf, size_t len) {
    if (sim_) {
        if (slave_ < 0) {
            errno = EINVAL;
            return -1;
        }
        return sim_->transfer(simState_, slave_, true, static_cast<uint8_t*>(buf), len);
    }
    return ::read(fd_.get(), buf, len);
}

}  // namespace plat
