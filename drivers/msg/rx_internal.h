// Receive state of the channels, as the tick and the unit tests see it.
#pragma once

#include <cstdint>

#include "modmsg/frame.h"

// The tick's part: counts the channel's time-out down and rewinds the
// channel when it runs out, never during the channel's receive step.
void msgRxTick(int channel);

struct MsgRxSnapshot {
    int myRxState;   // 0 length high byte, 1 length low byte, 2 body
    size_t pRcvMsg;  // next write position in the channel buffer
    uint16_t RxLen;  // length being assembled, then body bytes missing
    uint8_t timeout;
};
MsgRxSnapshot msgRxSnapshot(int channel);
