// Identity EEPROM of the unit (the factory area at EEPROM offset 0) and the
// identity opcodes 1, 3, 4, 5.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

// FactoryEeprom, the identity area at EEPROM offset 0 as the gateway
// uses it: bytes 0-146, the window of opcode 7 (sim/eeprom_image.h builds
// images of it; its test checks that the two agree). Texts end at ':' or
// at the field's end; the type and mode are number bytes.
struct FactoryEeprom {
    uint8_t head[10];
    char modelName[16];
    char serialNumber[16];
    char thresholds[36];  // MajorLoLo MinorLo MinorHi MajorHiHi guard band
    uint8_t gap1[8];
    char psuType;  // one digit, not read by the gateway
    uint8_t gap2[53];
    uint8_t systemType;  // 16: the hub unit
    uint8_t gap3[3];
    uint8_t remoteComm;  // 1 one-way, else two-way
    uint8_t tail[2];
};
static_assert(sizeof(FactoryEeprom) == 147);

inline constexpr uint32_t kIdentityModelName = offsetof(FactoryEeprom, modelName),
                          kIdentityModelNameLen = sizeof FactoryEeprom::modelName;
inline constexpr uint32_t kIdentitySerial = offsetof(FactoryEeprom, serialNumber),
                          kIdentitySerialLen = sizeof FactoryEeprom::serialNumber;
inline constexpr uint32_t kIdentityThresholds = offsetof(FactoryEeprom, thresholds),
                          kIdentityThresholdsLen = sizeof FactoryEeprom::thresholds;
inline constexpr uint32_t kIdentityPsuType = offsetof(FactoryEeprom, psuType);
inline constexpr uint32_t kIdentitySystemType = offsetof(FactoryEeprom, systemType);
inline constexpr uint32_t kIdentityRemoteComm = offsetof(FactoryEeprom, remoteComm);
inline constexpr uint32_t kIdentityWindow = sizeof(FactoryEeprom);  // opcode 7's window
inline constexpr uint32_t kIdentityRead = kIdentityWindow - 1;      // bytes read at start
static_assert(kIdentityModelName == 10 && kIdentitySerial == 26 && kIdentityThresholds == 42 &&
              kIdentityPsuType == 86 && kIdentitySystemType == 140 && kIdentityRemoteComm == 144 &&
              kIdentityRead == 146);

// The unit's own software version.
inline constexpr const char* kUnitSwVersion = "1.3";

// Reads length bytes at offset into dst: length, or -1 when a piece could
// not be read (dst then holds zeros there).
ssize_t getEEInfoBin(uint8_t* dst, uint32_t offset, size_t length);
// Writes length bytes at offset: 0, or -1 when a piece fails.
int setEEInfoBin(const uint8_t* src, uint32_t offset, size_t length);
// Unit tests only: the record writer in place of dsSetEeprom (nullptr
// restores it), to make a write fail.
struct EepromReq;
void identityWriterForTest(int (*write)(int, EepromReq*));
// Copies at most limit characters of text into dst, stopping at the first
// ':' or zero byte; dst is always terminated. Returns the length copied.
size_t getEEInfo(char* dst, const char* text, size_t limit);

// Loads the image of the identity area and sets the start defaults.
void globalvarInit();
// The image loaded at start (kIdentityWindow bytes); later writes do not
// change it.
const uint8_t* identityImage();
// Byte 140 of the image (0 when it is 0 or ':').
int getSystemType();
int getChassisType();

// Value operations of the unit's identity (text of kValueTextRoom bytes).
void getSerialNumber(char* text);
void getModelName(char* text);
void getSwVersion(char* text);
void getHwVersion(char* text);
void getHubId(char* text);

// Handler of opcodes 1, 3, 4, 5: stores a module's answer (kind 3), or
// answers the unit's and the modules' identity texts.
size_t getFactoryInfo(_MsgBuf* f);
size_t getFactoryInfoRead(_MsgBuf* f);
