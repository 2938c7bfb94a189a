// The module frame: the one record exchanged between the gateway, the
// modules' micro-controllers and the line-card daemon.
//
// Wire and memory layout are the same: a 14-byte header of seven big-endian
// 16-bit words, then up to 256 payload bytes. The struct holds only byte
// arrays; every word is read and written through the accessors below, so the
// layout is the board's whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bigendian.h"

// Result codes of the gateway's functions.
enum MsgResult : int {
    kMsgOk = 0,
    kMsgBadChannel = 2,      // channel number 8 or above
    kMsgRejected = 3,        // rejected; also the NAK command word
    kMsgNotSelectable = 7,   // bus address not selectable
    kMsgBusy = 8,            // module bus busy, or module not selectable
    kMsgNoData = 10,         // nothing received, or no such receive channel
    kMsgNoSendChannel = 11,  // no such send channel
    kMsgWriteFailed = 12,    // a module-bus write moved fewer bytes than asked
    kMsgFault = 18,          // a handler or a channel failed
    kMsgTimeout = 27,        // no answer in time
};

inline constexpr size_t kMsgHeaderSize = 14;
inline constexpr size_t kMsgPayloadMax = 256;
inline constexpr size_t kMsgFrameMax = kMsgHeaderSize + kMsgPayloadMax;  // 270
inline constexpr uint16_t kMsgLengthMin = 12;   // length word of an empty payload
inline constexpr uint16_t kMsgLengthMax = 268;  // length word of a full payload
inline constexpr uint16_t kMsgOpcodeMax = 75;   // highest opcode the gateway accepts
inline constexpr uint16_t kMsgKindMax = 5;      // highest address kind accepted
inline constexpr int kMsgChannels = 8;          // receive state sets, channels 0-7

// A module opcode: what a frame asks of the module (its opcode word).
using ModuleOpcode = uint16_t;

// Type word.
inline constexpr uint16_t kMsgTypeCommand = 0;
inline constexpr uint16_t kMsgTypeResponse = 1;
inline constexpr uint16_t kMsgTypeAccepted = 2;  // accepted without dispatch

// Command word: a read or a write in a command, ACK or NAK in an answer.
inline constexpr uint16_t kMsgCmdGet = 0;
inline constexpr uint16_t kMsgCmdSet = 1;
inline constexpr uint16_t kMsgCmdAck = 2;
inline constexpr uint16_t kMsgCmdNak = 3;
// The one payload byte of a NAK that says the module refused the value of
// a setting (it keeps its own); any other NAK says nothing of the value.
inline constexpr uint8_t kMsgNakRefused = 1;

// Channel field of the address word.
inline constexpr int kMsgChanBus = 0;       // module bus (I2C bus 1)
inline constexpr int kMsgChanSerial = 1;    // serial report link
inline constexpr int kMsgChanEndpoint = 7;  // datagram endpoint /tmp/ZelvSrvr

// Kind field of the address word.
inline constexpr int kMsgKindSingle = 0;     // single item
inline constexpr int kMsgKindUnitList = 1;   // one entry per slot 0 to 10
inline constexpr int kMsgKindGateway = 2;    // originated by the gateway
inline constexpr int kMsgKindStored = 3;     // a module answer the gateway stores
inline constexpr int kMsgKindHub = 4;        // a hub-unit request
inline constexpr int kMsgKindNoHandler = 5;  // accepted, no handler names it

// Big-endian 16-bit word at p: the platform's big-endian words.
constexpr uint16_t msgGetBe16(const uint8_t* p) {
    return be16At(p);
}
constexpr void msgPutBe16(uint8_t* p, uint16_t v) {
    setBe16At(p, v);
}

// The address word: hub id (bits 15-12), slot (11-8), channel (7-5),
// kind (4-1); bit 0 is carried unchanged.
struct MsgAddress {
    uint16_t raw = 0;

    static constexpr MsgAddress make(int hubId, int slot, int channel, int kind) {
        return MsgAddress{uint16_t((hubId & 15) << 12 | (slot & 15) << 8 | (channel & 7) << 5 |
                                   (kind & 15) << 1)};
    }
    constexpr int hubId() const { return raw >> 12 & 15; }
    constexpr int slot() const { return raw >> 8 & 15; }
    constexpr int channel() const { return raw >> 5 & 7; }
    constexpr int kind() const { return raw >> 1 & 15; }
    constexpr void setHubId(int v) { raw = uint16_t((raw & ~0xF000) | (v & 15) << 12); }
    constexpr void setSlot(int v) { raw = uint16_t((raw & ~0x0F00) | (v & 15) << 8); }
    constexpr void setChannel(int v) { raw = uint16_t((raw & ~0x00E0) | (v & 7) << 5); }
    constexpr void setKind(int v) { raw = uint16_t((raw & ~0x001E) | (v & 15) << 1); }
};

struct _MsgBuf {
    uint8_t lengthBe[2];    // bytes after this word: 12 + payload bytes
    uint8_t addressBe[2];   // MsgAddress
    uint8_t checksumBe[2];  // msg_calcCksm of the wire bytes with this word zero
    uint8_t sequenceBe[2];  // the requester's number, kept in every reply
    uint8_t typeBe[2];      // kMsgType*
    uint8_t opcodeBe[2];    // ModuleOpcode
    uint8_t commandBe[2];   // kMsgCmd*
    uint8_t payload[kMsgPayloadMax];

    uint16_t length() const { return msgGetBe16(lengthBe); }
    MsgAddress address() const { return MsgAddress{msgGetBe16(addressBe)}; }
    uint16_t checksum() const { return msgGetBe16(checksumBe); }
    uint16_t sequence() const { return msgGetBe16(sequenceBe); }
    uint16_t type() const { return msgGetBe16(typeBe); }
    ModuleOpcode opcode() const { return msgGetBe16(opcodeBe); }
    uint16_t command() const { return msgGetBe16(commandBe); }

    void setLength(uint16_t v) { msgPutBe16(lengthBe, v); }
    void setAddress(MsgAddress a) { msgPutBe16(addressBe, a.raw); }
    void setChecksum(uint16_t v) { msgPutBe16(checksumBe, v); }
    void setSequence(uint16_t v) { msgPutBe16(sequenceBe, v); }
    void setType(uint16_t v) { msgPutBe16(typeBe, v); }
    void setOpcode(ModuleOpcode v) { msgPutBe16(opcodeBe, v); }
    void setCommand(uint16_t v) { msgPutBe16(commandBe, v); }

    // Payload bytes the length word announces (0 when it is below 12).
    size_t payloadLength() const { return length() < kMsgLengthMin ? 0 : length() - kMsgLengthMin; }
    // Bytes on the wire: length word + 2.
    size_t wireSize() const { return size_t(length()) + 2; }
    const uint8_t* bytes() const { return lengthBe; }
    uint8_t* bytes() { return lengthBe; }
};

static_assert(sizeof(_MsgBuf) == kMsgFrameMax, "a full frame is 270 bytes");
static_assert(offsetof(_MsgBuf, addressBe) == 2 && offsetof(_MsgBuf, checksumBe) == 4 &&
                  offsetof(_MsgBuf, sequenceBe) == 6 && offsetof(_MsgBuf, typeBe) == 8 &&
                  offsetof(_MsgBuf, opcodeBe) == 10 && offsetof(_MsgBuf, commandBe) == 12 &&
                  offsetof(_MsgBuf, payload) == kMsgHeaderSize,
              "the header is seven 16-bit words");

// The 16-bit sum, modulo 65536, of count bytes.
uint16_t msg_calcCksm(const void* bytes, size_t count);

// The checksum rule: the sum of the frame's wire bytes (length word + 2
// bytes, at most 270) taken with the checksum word as zero.
uint16_t msgFrameChecksum(const _MsgBuf& f);

// Stores msgFrameChecksum in the checksum word and returns it.
uint16_t msgSealFrame(_MsgBuf& f);

// True when the length word is 12..268 and the checksum word matches.
bool msgFrameValid(const _MsgBuf& f);

// Writes a whole frame: header words, count payload bytes (with no payload
// one zero byte stands at byte 14), length count + 12, checksum last.
// Returns the wire size (count + 14), or 0 when count is above 256.
size_t msgComposeFrame(_MsgBuf& f, MsgAddress addr, uint16_t sequence, uint16_t type,
                       uint16_t opcode, uint16_t command, const void* payload, size_t count);
