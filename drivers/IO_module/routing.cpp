// Routing of frames to the channel drivers, and the slot selection of the
// module bus.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/gateway.h"
#include "IO_module/leds.h"
#include "IO_module/msg_proc.h"
#include "modmsg/channels.h"
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"
#include "modmsg/timers.h"

// Frames are sent and received here by channel number, taken from the address when sending. A
// reply first gets its length and response form, then leaves through the installed send route. A
// bus frame must first have its slot selected, which is refused while an earlier command still
// waits for its answer; only then is it copied to the bus buffer and written. Two counters, of
// failed writes in a row and of selections after an unanswered command, lead to a new start of the
// bus.
uint16_t rs232_failed_count = 0;
uint8_t I2C1_failed_count = 0;

namespace {

constexpr uint8_t kWriteFailLimit = 20;
constexpr uint16_t kNoAnswerLimit = 100;
constexpr uint16_t kNoAnswerGiveUp = 3001;

// The module-bus output buffer.
_MsgBuf gBusOut;

void reinitBus() {
    i2cInit();
    msg_RewindRxMsg(kMsgChanBus);
}

int sendOnBus(_MsgBuf* f, uint16_t count, int* sent) {
    if (f->address().kind() != kMsgKindGateway) return kMsgBusy;
    // payload[1] exists only when the frame has two payload bytes. A shorter frame gives -1, which
    // the selection refuses, so the caller gets kMsgBusy.
    const int index = count > kMsgHeaderSize + 1 ? f->payload[1] - 1 : -1;
    if (msg_SwitchSerial(index) != 1) return kMsgBusy;
    // Must come before the copy, which would otherwise run past gBusOut; a longer frame ends the
    // process.
    if (count > sizeof(_MsgBuf)) {
        led_AllRed();
        std::fprintf(stderr, "assertion failed: length <= sizeof(_MsgBuf)\n");
        std::abort();
    }
    std::memcpy(gBusOut.bytes(), f->bytes(), count);
    const int rc = I2C1_SendBlock(gBusOut.bytes(), count, sent);
    if (rc == kMsgWriteFailed) {
        // The count is compared before it is raised, so the 22nd failure in a row restarts the
        // bus.
        if (I2C1_failed_count++ > kWriteFailLimit) {
            reinitBus();
            I2C1_failed_count = 0;
        }
    } else {
        I2C1_failed_count = 0;
    }
    return rc;
}

}  // namespace

int msg_sendBlock(_MsgBuf* f, uint16_t count, int* sent) {
    return msg_ParseASSendBlock(f, count, sent);
}

int msg_sendReply(_MsgBuf* f, size_t n) {
    // The length field and the byte count sent below start from different bases, kMsgLengthMin and
    // kMsgHeaderSize, for the same n payload bytes.
    f->setLength(uint16_t(n + kMsgLengthMin));
    msg_composeResponse(f);
    // Through the installed routes, as the frame layer's own replies go.
    const MsgRoutes& r = msg_routes();
    if (!r.sendBlock) return kMsgNoSendChannel;
    int sent = 0;
    return r.sendBlock(f, uint16_t(n + kMsgHeaderSize), &sent);
}

int msg_ParseASSendBlock(_MsgBuf* f, uint16_t count, int* sent) {
    switch (f->address().channel()) {
        case kMsgChanSerial:
            if (vrn_remote_comm == 2) enableSFPTxLocal(1);
            return AS1_SendBlock(f->bytes(), count, sent);
        case kMsgChanEndpoint:
            return AS99_SendBlock(f->bytes(), count, sent);
        case kMsgChanBus:
            return sendOnBus(f, count, sent);
        default:
            return kMsgNoSendChannel;
    }
}

int msg_ParseASRecvBlock(int channel, uint8_t* dst, uint16_t limit, int* count) {
    *count = 0;
    switch (channel) {
        case kMsgChanEndpoint:
            return AS99_RecvBlock(dst, limit, count);
        case kMsgChanBus:
            return I2C1_RecvBlock(dst, limit, count);
        case kMsgChanSerial:
            // No bytes are taken from the serial channel here: it succeeds with a count of 0,
            // while an unknown channel gives kMsgNoData.
            return kMsgOk;
        default:
            return kMsgNoData;
    }
}

int msg_SwitchSerial(int slotIndex) {
    if (msgRespWaitTick[kMsgChanBus].load() != 0 && !msgRespRcvd[kMsgChanBus].load()) return 0;
    if (!msgRespRcvd[kMsgChanBus].load()) {
        // The first 100 unanswered selections go ahead. From the 101st on, an empty receive buffer
        // restarts the bus, and a buffer holding bytes refuses the selection until the count
        // reaches 3001, after which it goes ahead regardless.
        if (++rs232_failed_count > kNoAnswerLimit) {
            if (I2C1_GetCharsInRxBuf() == 0) {
                reinitBus();
                rs232_failed_count = 0;
            } else if (rs232_failed_count < kNoAnswerGiveUp) {
                return 0;
            }
        }
    } else {
        rs232_failed_count = 0;
    }
    // Slot numbers 1-10 only: address 0 is no module's.
    if (slotIndex < 0 || (system_type.load() == kSystemTypeHub && slotIndex > 9)) return 0;
    I2C1_SelectSlave(slotIndex + 1);
    I2C1_CommState = 0;
    I2C1_current_module_id = slotIndex;
    return 1;
}
