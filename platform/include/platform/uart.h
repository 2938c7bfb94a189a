// The module serial port's UART driver: the request after the port set-up
// and the receive path. On the board the driver frames received bytes into
// receive records; under a root the port is the simulated board's
// pseudo-terminal, read with poll and read and packaged the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// The module serial port of the single unit's module.
inline constexpr const char* kModulePortPath = "/dev/tts/1";

// The board driver's requests (its own numbers: the direction bits of the
// board's processor, not this host's _IOR/_IOW).
inline constexpr unsigned long kUartStart = 0x80047461;      // _IOW('t', 0x61): argument 0
inline constexpr unsigned long kUartRxWaiting = 0x40047462;  // _IOR('t', 0x62): u32
inline constexpr unsigned long kUartRxRecord = 0x40047460;   // _IOR('t', 0x60): UartRecord

inline constexpr size_t kUartRecordData = 512;

// One receive record: status 0 is good data.
struct UartRecord {
    uint16_t length;
    uint16_t status;
    uint8_t data[kUartRecordData];
};

// The driver request made once after the port set-up; 0 or -1.
int uartStart(int fd);

// Waits at most waitMs (0: only what is there) for received bytes and
// takes one record: 1 with *rec filled, 0 when nothing came in time, -1 on
// an error (errno set).
int uartReceive(int fd, int64_t waitMs, UartRecord* rec);

}  // namespace plat
