// The board back ends of the device layers: the real Linux calls on the
// board's device nodes. They are built only with the CMake option
// ZELV_BOARD; without it each call fails (ENODEV) and the first reach of
// each device says so in the log, so that a program started on this host
// without ZELV_ROOT never opens the host's devices.
#pragma once

#include <eeburn/eeburn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <time.h>

#include <cstddef>

namespace plat::board {

// True when this build holds the board back ends.
bool present();

// "/dev/mem" read-write with synchronous access, and a shared locked map of
// it at a physical address.
int memOpen();
void* memMap(int fd, unsigned long phys, size_t len);

// The EEPROM write device and one request on it.
int eeburnOpen();
int eeburnIoctl(int fd, unsigned long request, EepromIoReq* req);

// An i2c-dev node read-write, and its slave-address request.
int i2cOpen(const char* path);
int i2cSetSlave(int fd, int addr);

// A sysfs attribute file with the given open flags.
int sysfsOpen(const char* path, int flags);

// The RTC and watchdog nodes read-write and one request on each (the
// argument as the driver takes it).
int rtcOpen();
int rtcIoctl(int fd, unsigned long request, void* arg);
int watchdogOpen();
int watchdogIoctl(int fd, unsigned long request, void* arg);

// One request of the module serial port's UART driver (a null argument
// passes the number 0).
int uartIoctl(int fd, unsigned long request, void* arg);

// Sets the kernel's time of day.
int setRealtime(const timespec& ts);

// SIGKILL to every process the caller may signal (kill(-1)).
int killAll();

// The interface address list, an interface request on a socket, the host
// name.
int getIfAddrs(ifaddrs** list);
void freeIfAddrs(ifaddrs* list);
int ifRequest(int fd, unsigned long request, ifreq* ifr);
int setHostName(const char* name, size_t len);

}  // namespace plat::board
