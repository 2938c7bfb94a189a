// The EEPROM write driver device "/dev/eeburn".
//
// On the board these are the open and ioctl of the device. Under a root the
// driver's own source runs in this process over the window file, one
// request at a time across processes (a lock on the window file).
#pragma once

#include <eeburn/eeburn.h>

struct eechip;

namespace plat {

// Opens the device write-only with synchronous writes; -1 with errno set.
int eeburnOpen();

// One request on the device; 0, or -1 with errno set (EINVAL refused,
// EFAULT bad buffer).
int eeburnIoctl(int fd, unsigned long request, EepromIoReq* req);

// What other processes see of the simulated device, files under the root:
// - kEeburnSimLog: when it exists, every request is appended to it as one
//   line "offset=%u length=%u write=%u polls=%u result=%ld" (the request as
//   passed in, the poll count handed back, the driver's result);
// - kEeburnSimFaults: the chip's faults, read before each request. When its
//   text changes, the chip starts afresh (idle; a write cycle in progress
//   never lands) with them: "busy_sleeps N", a write cycle lasting N of the
//   driver's sleeps (above 4 the driver never sees it complete).
inline constexpr const char* kEeburnSimLog = "/sim/eeburn.log";
inline constexpr const char* kEeburnSimFaults = "/sim/eeburn.faults";

// The chip model behind the simulated device, for tests that set faults or
// read the bus log; null until the first request under a root.
eechip* eeburnSimChip();

}  // namespace plat
