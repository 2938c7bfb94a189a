// Big-endian words of the records that leave a process (EEPROM contents,
// the slot shared memory, files): the board stores every multi-byte integer
// big-endian, whatever the host's byte order.
#pragma once

#include <cstdint>

// The 16-bit word at p, for words inside a byte buffer (frames on a link).
constexpr uint16_t be16At(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
constexpr void setBe16At(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline uint16_t be16(const uint8_t (&b)[2]) {
    return be16At(b);
}
inline void setBe16(uint8_t (&b)[2], uint16_t v) {
    setBe16At(b, v);
}
inline uint32_t be32(const uint8_t (&b)[4]) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
inline void setBe32(uint8_t (&b)[4], uint32_t v) {
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}
