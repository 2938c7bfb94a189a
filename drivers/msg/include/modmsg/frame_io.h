// Receive assembly of module frames on channels 0 to 7, the reply forms and
// the gateway's own command frames.
//
// Each channel has a 270-byte frame buffer and a receive state that belongs
// to the one thread serving the channel; the 10 ms tick may rewind a channel
// whose frame stopped arriving, never in the middle of its receive step.
#pragma once

#include <atomic>
#include <cstdint>

#include "modmsg/frame.h"

// Ticks (10 ms) a partial frame may wait for its next bytes.
inline constexpr uint8_t kMsgRxTimeoutTicks = 5;

// Bytes announced by a channel's driver (the serial channel's receive step
// runs only when its count is nonzero).
extern std::atomic<uint16_t> numRByteIntr[kMsgChannels];

// Type 1, then the checksum over the wire bytes; returns the checksum.
uint16_t msg_composeResponse(_MsgBuf* frame);

// Turns the received frame, in its own buffer, into an ACK (2) or NAK (3)
// of kind 2 and sends its 14 bytes on the channel of its address.
int msg_sendAckNak(_MsgBuf* frame, uint16_t code);
// The same NAK with the one payload byte kMsgNakRefused (15 bytes): the
// module refused the setting's value.
int msg_sendNakRefused(_MsgBuf* frame);

// Builds a command frame (the given sequence, type 0, command 0 read or 1
// write) of count payload bytes and sends it. kMsgRejected when count is
// above 256. The module leaves the sequence unchanged in its answer, so
// the sender tells its own answer from a late one of an earlier command.
int msg_SendCmd(uint16_t opcode, MsgAddress address, const void* payload, uint16_t count,
                uint16_t sequence);
int msg_SendCmdSet(uint16_t opcode, MsgAddress address, const void* payload, uint16_t count,
                   uint16_t sequence);

// Resets a channel's assembly (state, position, length, time-out); the
// buffer's bytes stay.
void msg_RewindRxMsg(int channel);

// 1 when the frame's channel field is 0 or 7 or its hub id is the unit's.
int msg_IsMessageForMe(const _MsgBuf* frame);

// One receive step on a channel: takes what its driver has, assembles,
// checks and dispatches a complete frame, answers a bad one.
void msg_RxProc(int channel);
