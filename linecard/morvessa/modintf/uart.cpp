// The board UART driver behind the module serial port: one driver request
// after the port set-up. Under a root the port is the simulated board's
// pseudo-terminal, which has no such request; the simulated back end
// accepts it without reaching the terminal.
#include <sys/ioctl.h>

#include "lc.h"
#include "platform/root.h"

namespace {
constexpr unsigned long kUartStart = 0x80047461;  // _IOW('t', 0x61, u32)
}

int uartDriverStart(int fd) {
    if (plat::simulated()) return 0;
    return ::ioctl(fd, kUartStart, 0);
}
