// The per-slot record of the line-card daemon's value cache, BoardInfo.
// The same bytes are the slot's area of the shared segment (msg/shmslot.h,
// key 567801) that the web server reads, so the record keeps the board's
// layout: fixed offsets, always-terminated texts, every integer big-endian
// (platform/bigendian.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bigendian.h"

// One cached attribute text: up to four blank-separated tokens (token k is
// channel k) and the uptime in seconds when it was stored (0 = never).
struct AttrCache {
    char text[40];
    uint8_t stamp[4];
};

// An alarm-state entry followed by a value entry.
struct AttrCachePair {
    AttrCache alarm;
    AttrCache value;
};

constexpr int kCachePairs = 25;

struct BoardInfo {
    uint8_t answered[4];  // 1 after any good answer of the slot's unit
    uint8_t uptime[4];    // uptime of that answer
    AttrCachePair pair[kCachePairs];
    char ModelName[20];
    char SerialNum[20];
    char Wavelength[36];
    char SwVer[20];
    char HwVer[20];
    uint8_t CardType[4];
    uint8_t modelRead[4];
    uint8_t serialRead[4];
    uint8_t swVerValid[4];
    uint8_t hwVerValid[4];
    uint8_t alarmMask[2];
    uint8_t extMask[2];
    uint8_t latch[2];
    uint8_t pad[2];
};

static_assert(sizeof(AttrCache) == 44);
static_assert(sizeof(AttrCachePair) == 88);
static_assert(sizeof(BoardInfo) == 2352);
static_assert(offsetof(BoardInfo, uptime) == 4);
static_assert(offsetof(BoardInfo, pair) == 8);
static_assert(offsetof(BoardInfo, pair[1].value) == 52 + 88);
static_assert(offsetof(BoardInfo, ModelName) == 2208);
static_assert(offsetof(BoardInfo, SerialNum) == 2228);
static_assert(offsetof(BoardInfo, Wavelength) == 2248);
static_assert(offsetof(BoardInfo, SwVer) == 2284);
static_assert(offsetof(BoardInfo, HwVer) == 2304);
static_assert(offsetof(BoardInfo, CardType) == 2324);
static_assert(offsetof(BoardInfo, modelRead) == 2328);
static_assert(offsetof(BoardInfo, serialRead) == 2332);
static_assert(offsetof(BoardInfo, swVerValid) == 2336);
static_assert(offsetof(BoardInfo, hwVerValid) == 2340);
static_assert(offsetof(BoardInfo, alarmMask) == 2344);
static_assert(offsetof(BoardInfo, extMask) == 2346);
static_assert(offsetof(BoardInfo, latch) == 2348);

// The identity block that the handshake publishes in one copy.
constexpr size_t kIdentityOffset = offsetof(BoardInfo, ModelName);
constexpr size_t kIdentitySize = offsetof(BoardInfo, modelRead) - kIdentityOffset;  // 120
static_assert(kIdentitySize == 120);

// Where the value of a module opcode is cached in a slot's record: the
// byte offset of its AttrCache within the BoardInfo, or -1 for an opcode
// without an entry. Opcode 15 (gain) picks its pair by the card type of the
// slot. The line-card daemon stores through it and the web server reads
// through it, so both always agree on the place.
long boardCacheOffset(uint32_t opcode, uint32_t cardType);
