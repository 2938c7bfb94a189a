// EEPROM records: reads from libpinctl's shared image and verified page
// writes through "/dev/eeburn", each one indivisible under the system-wide
// semaphore "/eepromsem".
//
// A handle is the base offset of an EEPROM area, not a descriptor: rtcInit
// gives the system database's base.
#pragma once

#include <cstdint>

constexpr int kSysDbBase = 1536;        // 0x600, the system database
constexpr int kIdentityBase = 0;        // the factory identity area
constexpr uint32_t kEepromSize = 8192;  // the whole image
constexpr uint32_t kEepromReqMax = 64;  // bytes of one record request
constexpr uint32_t kEepromPage = 64;
constexpr uint32_t kEepromMaxPolls = 3;  // largest poll count of a good write
constexpr long kEepromLockWaitNs = 900000000;
constexpr const char* kEepromSemName = "/eepromsem";

// One read or write; offset is relative to the handle's base.
struct EepromReq {
    uint32_t offset;
    uint32_t length;  // at most 64
    uint8_t data[64];
};
static_assert(sizeof(EepromReq) == 72);

int rtcInit();
int rtcClose(int handle);

// 0; -1 (one log line) for a null request, a negative handle, a length over
// 64 or a range past the image.
int dsGetEeprom(int handle, EepromReq* request);

// Writes, verifies and copies into the image; the request's data then hold
// the bytes read back. 0 (a zero length does nothing); -1 as dsGetEeprom.
// A failed device write updates the image from what the device read back,
// releases the lock and ends the process.
int dsSetEeprom(int handle, EepromReq* request);

int dsSetBootloaderInfo(int handle, EepromReq* request);

// 0 when the EEPROM write device is open (opened now if need be); -1, with
// errno and one log line, when it cannot be opened. A writer that must not
// end the process on that checks it first.
int dsEepromWritable();

// The device write alone, at the absolute offset of the request, without
// lock and image update; ends the process on failure.
int write_eeprom(EepromReq* request);

// Unit tests only: the semaphore name to use instead of "/eepromsem" (set
// before the first EEPROM call of the process).
void eepromSemNameForTest(const char* name);
