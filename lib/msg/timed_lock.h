// An exclusive flock with a deadline. Private to lib/msg.
#pragma once

#include <cstdint>

namespace msgq {

// Takes the exclusive flock of fd, waiting at most waitMs on the steady
// clock of the kernel. False with errno ETIMEDOUT when the deadline passed,
// or with the error of a failed lock. While it waits, the calling thread
// takes the signal timedLockSignal() (its handler does nothing).
bool lockWithin(int fd, int64_t waitMs);

// The signal that ends a timed wait; no program uses it otherwise.
int timedLockSignal();

}  // namespace msgq
