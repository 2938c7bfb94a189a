// The EEPROM service queue "/server-zelv-msgq" and its one message,
// EepromMsg: a client sends it naming its own queue and gets the same 96
// bytes back there, with the status (and the data of a read). Native byte
// order: the message never leaves the host it is made on.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kEepromdQueue = "/server-zelv-msgq";
inline constexpr long kEepromdQueueMaxMsg = 10;
inline constexpr size_t kEepromdReplyNameSize = 20;
inline constexpr uint32_t kEepromdDataMax = 64;

// op: any other value is answered unchanged.
inline constexpr uint8_t kEepromOpRead = 1;
inline constexpr uint8_t kEepromOpWrite = 2;

// status of an answer to op 1 or 2.
inline constexpr uint8_t kEepromStatusDone = 0;
inline constexpr uint8_t kEepromStatusReadFailed = 1;
inline constexpr uint8_t kEepromStatusWriteFailed = 2;

struct EepromMsg {
    char replyQueue[kEepromdReplyNameSize];  // the client's queue, zero-terminated
    uint8_t op;
    uint8_t status;
    uint8_t reserved[2];
    uint32_t offset;  // absolute EEPROM offset, 0..8191
    uint32_t length;  // at most 64
    uint8_t data[kEepromdDataMax];
};
static_assert(sizeof(EepromMsg) == 96);
static_assert(offsetof(EepromMsg, op) == 20);
static_assert(offsetof(EepromMsg, status) == 21);
static_assert(offsetof(EepromMsg, offset) == 24);
static_assert(offsetof(EepromMsg, length) == 28);
static_assert(offsetof(EepromMsg, data) == 32);

inline constexpr long kEepromdMsgSize = sizeof(EepromMsg);
