// i2c-dev bus devices ("/dev/i2c-N").
//
// On the board an I2cDev is the device node with its slave-address request
// and plain reads and writes. Under a root it is the simulated bus of that
// path (bus 0: the I/O-expander model; bus 1: the module bus served by
// boardsim); a bus without a simulation fails to
// open (ENODEV) instead of reaching the host.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/fd.h"

namespace plat {

struct SimI2cBus;

class I2cDev {
   public:
    // Opens the bus read-write; isOpen() tells whether that worked (errno set).
    explicit I2cDev(const char* path);
    ~I2cDev();
    I2cDev(const I2cDev&) = delete;
    I2cDev& operator=(const I2cDev&) = delete;

    bool isOpen() const { return fd_.valid() || sim_ != nullptr; }
    // Selects the slave address of later transfers (I2C_SLAVE): 0, or -1.
    int setSlave(int addr);
    // One transfer to or from the selected slave: the byte count, or -1.
    ssize_t write(const void* buf, size_t len);
    ssize_t read(void* buf, size_t len);

   private:
    Fd fd_;
    const SimI2cBus* sim_ = nullptr;
    void* simState_ = nullptr;
    int slave_ = -1;
};

}  // namespace plat
