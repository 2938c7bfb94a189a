// Simulated module bus (i2c bus 1): each transfer of the i2c-dev layer goes
// to the simulated board over a sequenced-packet socket under the root and
// comes back with the slave's answer, one request and one reply packet.
//
// Host-only records (both ends run on this host), so native layout.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace plat::module_bus {

inline constexpr const char* kSockPath = "/sim/i2c1.sock";  // inside the root
// Longest single transfer: a whole module frame fits.
inline constexpr size_t kMaxTransfer = 512;

struct Request {
    uint8_t read;  // 1 read, 0 write
    uint8_t addr;  // slave address
    uint16_t len;  // bytes to read, or bytes of data written
    uint8_t data[kMaxTransfer];
};
inline constexpr size_t kRequestHeader = offsetof(Request, data);

struct Reply {
    int32_t result;  // byte count, or -1
    int32_t error;   // errno when result is -1
    uint8_t data[kMaxTransfer];
};
inline constexpr size_t kReplyHeader = offsetof(Reply, data);

// Bus back end of the i2c-dev layer.
void* open();
void close(void* state);
ssize_t transfer(void* state, int addr, bool read, uint8_t* buf, size_t len);

}  // namespace plat::module_bus
