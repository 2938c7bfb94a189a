// Simulated character devices (the RTC and the watchdog): under a root the
// device path is a sequenced-packet socket that boardsim serves. Opening
// the device is connecting plus one open request; every ioctl is one
// request packet and one reply packet.
//
// Host-only records (both ends run on this host), so native layout.
#pragma once

#include <cstdint>

namespace plat::sim_device {

inline constexpr int kArgWords = 9;  // the largest argument: the RTC time record
inline constexpr uint32_t kOpenRequest = 0xFFFFFFFFu;

struct Request {
    uint32_t request;  // the ioctl request number, or kOpenRequest
    int32_t arg[kArgWords];
};

struct Reply {
    int32_t error;  // 0, or the errno of a refused request
    int32_t arg[kArgWords];
};

// Connects to the device socket at the board path (root prefix applied)
// and asks to open it: the descriptor, or -1 with errno (ENOENT when no
// board serves the device).
int open(const char* boardPath);

// One request: 0 with arg replaced by the reply's words, or -1 with errno.
int request(int fd, uint32_t request, int32_t (&arg)[kArgWords]);

}  // namespace plat::sim_device
