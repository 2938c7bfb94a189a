// Request handling of the gateway: the opcode table, the central handler,
// the identity EEPROM opcode, the module-bus exchange with its semaphore and
// one-entry queue of a deferred write, and the routing of frames to the
// channel drivers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"

// 1 once an answer has arrived on a channel 0-7 (the wait counters are
// msgRespWaitTick of the tick).
extern std::atomic<uint8_t> msgRespRcvd[kMsgChannels];

// The opcode table: rows of {opcode, handler}, walked in order.
using MsgHandler = int (*)(_MsgBuf*);
struct MsgFuncEntry {
    uint8_t opcode;
    MsgHandler handler;
};
inline constexpr int num_of_opcodes = 52;
extern const MsgFuncEntry msgFuncHandle[num_of_opcodes];

int msg_checkAndParse(_MsgBuf* f);
int msg_getBinProc(_MsgBuf* f);
int msg_eepromProc(_MsgBuf* f);
int msg_resetRespWait(_MsgBuf* f);

// One module-bus exchange; every caller passes channel 0 and a payload
// that begins {1, slot number}.
int msg_SendCmdAndCheckForResp(int opcode, int channel, const uint8_t* payload, size_t count,
                               int set);
// True when a frame received on the module bus is the answer the running
// exchange waits for: a response of the asked opcode from the asked slot
// (its address names that slot or none; a data answer names it in payload
// byte 1). Anything else is dropped (debug log) and the wait goes on.
bool msg_IsAwaitedBusAnswer(const _MsgBuf* f);
void msg_PushSendQueue(int opcode, int channel, const uint8_t* payload, size_t count, int set);
// Creates the bus semaphore and empties the queue; until then every
// exchange finds the bus busy.
void msg_I2C1_Init();

// Makes the frame a reply of n payload bytes (length, type 1, checksum) and
// sends it back on the channel of its address; the send result.
int msg_sendReply(_MsgBuf* f, size_t n);

// Channel routing.
int msg_sendBlock(_MsgBuf* f, uint16_t count, int* sent);
int msg_ParseASSendBlock(_MsgBuf* f, uint16_t count, int* sent);
int msg_ParseASRecvBlock(int channel, uint8_t* dst, uint16_t limit, int* count);
int msg_SwitchSerial(int slotIndex);

// Module-bus counters.
extern uint16_t rs232_failed_count;
extern uint8_t I2C1_failed_count;
