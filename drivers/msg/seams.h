// Replaceable back ends of the drivers, for the unit tests.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The module bus device behind the channel-0 driver; everyone but the unit
// tests gets plat::I2cDev.
struct I2cBusOps {
    bool (*open)(const char* path);  // (re)opens the bus
    int (*setSlave)(int address);    // 0, or -1
    ssize_t (*write)(const void* buf, size_t len);
    ssize_t (*read)(void* buf, size_t len);
};

// nullptr restores the device.
void i2cSetBusOps(const I2cBusOps* ops);

// Closes the datagram endpoint (a process never does; tests start afresh).
void as99Close();
