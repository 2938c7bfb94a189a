// The shared pin and EEPROM image segment of libpinctl.
//
// Every process that links libpinctl attaches one System V shared memory
// segment of 9216 bytes (key: ftok of the library's installed path
// "/usr/lib/libpinctl.so.0", project 'I'; under ZELV_ROOT that path is taken
// inside the root, so each simulated chassis has its own segment):
//
//   bytes    0-11    PinStateArea: the I/O-expander shadows
//   bytes   12-1023  library bookkeeping: the output bytes last written to
//                    the chips (12-15) and the pin lock (from 64)
//   bytes 1024-9215  EepromImage: byte n is EEPROM byte n
//
// The segment is created zero-filled and is never removed by the library;
// it lives until the system restarts.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Attaches the segment if needed and returns the 8192-byte EEPROM image.
// A failed attachment prints the failing call (perror) and ends the
// process with status 1.
unsigned char* get_shm_eepromp(void);

// The same address, by a direct attachment call (used by eeinit).
unsigned char* get_raw_shm_eepromp(void);

#ifdef __cplusplus
}  // extern "C"

#include <pthread.h>

namespace pinctl {

inline constexpr const char* kShmKeyPath = "/usr/lib/libpinctl.so.0";
inline constexpr int kShmProjectId = 'I';
inline constexpr size_t kShmSize = 9216;
inline constexpr size_t kEepromImageOffset = 1024;
inline constexpr size_t kEepromImageSize = 8192;

// The twelve shadow bytes, one per expander port and purpose. Port order
// in each group: 0x20 port 0, 0x20 port 1, 0x21 port 0, 0x21 port 1.
struct PinStateArea {
    uint8_t dir[4];  // direction shadows: a set bit makes the pin an input
    uint8_t in[4];   // input shadows: the levels last read from the chips
    uint8_t out[4];  // output shadows: the levels to drive on output pins
};
static_assert(sizeof(PinStateArea) == 12);
static_assert(offsetof(PinStateArea, dir) == 0);
static_assert(offsetof(PinStateArea, in) == 4);
static_assert(offsetof(PinStateArea, out) == 8);

inline constexpr size_t kWrittenOffset = 12;
inline constexpr size_t kLockReadyOffset = 16;
inline constexpr size_t kLockOffset = 64;
inline constexpr uint32_t kLockReady = 0x50494e4c;  // "PINL"

// The whole segment as a plain byte layout. The bookkeeping in the
// reserved bytes lets every process agree on what the chips hold and change
// shadows and chips under one lock.
struct ShmSegment {
    PinStateArea pins;
    uint8_t written[4];  // output bytes last written to each port (same order)
    uint32_t lockReady;  // kLockReady once `lock` is initialised
    uint8_t pad[kLockOffset - kLockReadyOffset - sizeof(uint32_t)];
    pthread_mutex_t lock;  // robust, process-shared
    uint8_t reserved[kEepromImageOffset - kLockOffset - sizeof(pthread_mutex_t)];
    uint8_t eeprom[kEepromImageSize];
};
static_assert(offsetof(ShmSegment, pins) == 0);
static_assert(offsetof(ShmSegment, written) == kWrittenOffset);
static_assert(offsetof(ShmSegment, lockReady) == kLockReadyOffset);
static_assert(offsetof(ShmSegment, lock) == kLockOffset);
static_assert(offsetof(ShmSegment, eeprom) == kEepromImageOffset);
static_assert(sizeof(ShmSegment) == kShmSize);

// Leaves the segment this process is attached to and attaches the one of
// the key now (created when missing). Only for a process with one thread
// that keeps no pointer into the old segment: the simulated board, which
// outlives the segment when its chassis is power-cycled.
void reattachSegment();

}  // namespace pinctl
#endif
