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

// The chip model behind the simulated device, for tests that set faults or
// read the bus log; null until the first request under a root.
eechip* eeburnSimChip();

}  // namespace plat
