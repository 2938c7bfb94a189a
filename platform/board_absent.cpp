// Stands in for the board back ends in a build without ZELV_BOARD: every
// reach of a board device fails with ENODEV, and the first reach of each
// device kind logs why, instead of opening a device of the host.
#include <sys/mman.h>

#include <atomic>
#include <cerrno>

#include "board.h"
#include "platform/log.h"
#include "platform/rtc.h"
#include "platform/uart.h"
#include "platform/watchdog.h"

namespace plat::board {

namespace {

// Indexes reported, so kDeviceCount must stay last: it sizes the array. The entries are kinds, not
// single devices: two i2c nodes share kI2c, and only the first one reached is named in the log.
enum Device {
    kMem,
    kEeburn,
    kI2c,
    kSysfs,
    kRtc,
    kWatchdog,
    kClock,
    kKill,
    kNet,
    kHostname,
    kUart,
    kDeviceCount
};

std::atomic<bool> reported[kDeviceCount];

// exchange returns the old value, so just one caller logs even when several threads arrive
// together. errno is set after logMsg, which could otherwise change it. The -1 lets callers pass
// the result on as a failed open or request.
int refuse(Device dev, const char* path) {
    if (!reported[dev].exchange(true))
        logMsg(LOG_ERR,
               "%s: this build has no board back end (ZELV_BOARD off) and ZELV_ROOT is not "
               "set; the device is not opened",
               path);
    errno = ENODEV;
    return -1;
}

}  // namespace

bool present() {
    return false;
}

int memOpen() {
    return refuse(kMem, "/dev/mem");
}

// A failed mmap gives MAP_FAILED, not null, so refuse's -1 is dropped here; its ENODEV remains in
// errno.
void* memMap(int, unsigned long, size_t) {
    refuse(kMem, "/dev/mem");
    return MAP_FAILED;
}

int eeburnOpen() {
    return refuse(kEeburn, EEBURN_DEVICE);
}

int eeburnIoctl(int, unsigned long, EepromIoReq*) {
    return refuse(kEeburn, EEBURN_DEVICE);
}

int i2cOpen(const char* path) {
    return refuse(kI2c, path);
}

int i2cSetSlave(int, int) {
    return refuse(kI2c, "i2c-dev");
}

int sysfsOpen(const char* path, int) {
    return refuse(kSysfs, path);
}

int rtcOpen() {
    return refuse(kRtc, kRtcDevice);
}

int rtcIoctl(int, unsigned long, void*) {
    return refuse(kRtc, kRtcDevice);
}

int watchdogOpen() {
    return refuse(kWatchdog, kWatchdogDevice);
}

int watchdogIoctl(int, unsigned long, void*) {
    return refuse(kWatchdog, kWatchdogDevice);
}

int uartIoctl(int, unsigned long, void*) {
    return refuse(kUart, kModulePortPath);
}

int setRealtime(const timespec&) {
    return refuse(kClock, "the system clock");
}

int killAll() {
    return refuse(kKill, "kill(-1)");
}

int getIfAddrs(ifaddrs**) {
    return refuse(kNet, "the network interfaces");
}

// getIfAddrs above hands out no list, so there is nothing to release.
void freeIfAddrs(ifaddrs*) {}

int ifRequest(int, unsigned long, ifreq*) {
    return refuse(kNet, "the network interfaces");
}

int setHostName(const char*, size_t) {
    return refuse(kHostname, "the host name");
}

}  // namespace plat::board
