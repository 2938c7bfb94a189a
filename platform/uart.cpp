// The module serial port's receive path: the board driver's requests, or
// under a root the simulated board's pseudo-terminal.
#include "platform/uart.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "board.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace plat {

namespace {

// Blocks until fd is readable or waitMs has passed on the steady clock: 1,
// 0 on time out, -1 on an error.
int readable(int fd, int64_t waitMs) {
    const int64_t deadline = monotonicMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        int64_t left = deadline - monotonicMs();
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left > 0 ? int(left) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r > 0) return 1;
        if (left <= 0) return 0;
    }
}

// The pseudo-terminal: what one read gives, as one good record.
int simReceive(int fd, int64_t waitMs, UartRecord* rec) {
    int r = readable(fd, waitMs);
    if (r <= 0) return r;
    ssize_t n;
    do n = ::read(fd, rec->data, sizeof rec->data);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return 0;
    if (n <= 0) {
        if (n == 0) errno = EIO;  // the far end has gone
        return -1;
    }
    rec->length = uint16_t(n);
    rec->status = 0;
    return 1;
}

// The board driver: waiting data told by one request, taken by the other.
int boardReceive(int fd, int64_t waitMs, UartRecord* rec) {
    const int64_t deadline = monotonicMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        int64_t left = deadline - monotonicMs();
        int r = readable(fd, left);
        if (r < 0) return -1;
        uint32_t waiting = 0;
        if (board::uartIoctl(fd, kUartRxWaiting, &waiting) != 0) return -1;
        if (waiting != 0) return board::uartIoctl(fd, kUartRxRecord, rec) != 0 ? -1 : 1;
        if (r == 0 || left <= 0) return 0;
    }
}

}  // namespace

int uartStart(int fd) {
    // The pseudo-terminal has no such request; it needs none.
    if (simulated()) return 0;
    return board::uartIoctl(fd, kUartStart, nullptr);
}

int uartReceive(int fd, int64_t waitMs, UartRecord* rec) {
    if (!rec || fd < 0) {
        errno = EINVAL;
        return -1;
    }
    return simulated() ? simReceive(fd, waitMs, rec) : boardReceive(fd, waitMs, rec);
}

}  // namespace plat
