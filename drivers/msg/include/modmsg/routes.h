// What the frame layer and the drivers take from the rest of the gateway.
//
// The opcode table, the channel routing and the module database live above
// this library; the gateway installs them here once at start, before any
// thread runs. An entry left empty behaves as stated beside it.
#pragma once

#include <cstdint>

#include "modmsg/frame.h"

struct MsgRoutes {
    // msg_ParseASRecvBlock: writes what the channel has at dst, never more
    // than limit bytes, and the count to *count; a nonzero result means no
    // data. Must not rewind the channel it reads. Empty: kMsgNoData.
    int (*recvBlock)(int channel, uint8_t* dst, uint16_t limit, int* count) = nullptr;
    // msg_sendBlock: sends count bytes of the frame on the channel named by
    // its address. Empty: kMsgNoSendChannel.
    int (*sendBlock)(_MsgBuf* frame, uint16_t count, int* sent) = nullptr;
    // msg_checkAndParse: dispatches a checked frame; nonzero is answered NAK.
    // Empty: nothing dispatched, 0.
    int (*checkAndParse)(_MsgBuf* frame) = nullptr;
    // readHubId: the unit's hub id. Empty: 0.
    int (*hubId)() = nullptr;
    // Whether the module of a slot index (0-9) is in the module database.
    // Empty: never.
    bool (*modulePresent)(int slotIndex) = nullptr;
    // mod_DataPollingThread, started by eventsInit. Empty: not started.
    void* (*pollingThread)(void*) = nullptr;
};

// Installs the routes (copied).
void msg_setRoutes(const MsgRoutes& routes);
const MsgRoutes& msg_routes();
