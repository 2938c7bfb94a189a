// Identity EEPROM of the unit (the factory area at EEPROM offset 0) and the
// identity opcodes 1, 3, 4, 5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

inline constexpr uint32_t kIdentityWindow = 147;  // bytes 0-146: opcode 7's window
inline constexpr uint32_t kIdentityRead = 146;    // bytes read at start
inline constexpr uint32_t kIdentitySystemType = 140;

// Reads length bytes at offset into dst (zeros where a piece cannot be
// read); returns length.
size_t getEEInfoBin(uint8_t* dst, uint32_t offset, size_t length);
// Writes length bytes at offset: 0, or -1 when a piece fails.
int setEEInfoBin(const uint8_t* src, uint32_t offset, size_t length);

// Loads the image of the identity area and sets the start defaults.
void globalvarInit();
// Byte 140 of the image (0 when it is 0 or ':').
int getSystemType();
int getChassisType();

// Handler of opcodes 1, 3, 4, 5: stores a module's answer (kind 3); the
// unit's own texts and the reads of stored texts come with the identity
// part (getFactoryInfoRead).
size_t getFactoryInfo(_MsgBuf* f);
size_t getFactoryInfoRead(_MsgBuf* f);
