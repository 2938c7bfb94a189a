// Reply forms built in a received frame's buffer, and the gateway's own
// command frames.
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"

namespace {

int send(_MsgBuf* frame, uint16_t count) {
    const MsgRoutes& r = msg_routes();
    if (!r.sendBlock) return kMsgNoSendChannel;
    int sent = 0;
    return r.sendBlock(frame, count, &sent);
}

int sendCmd(uint16_t opcode, MsgAddress address, uint16_t command, const void* payload,
            uint16_t count, uint16_t sequence) {
    _MsgBuf f;
    size_t n =
        msgComposeFrame(f, address, sequence, kMsgTypeCommand, opcode, command, payload, count);
    if (n == 0) return kMsgRejected;
    return send(&f, uint16_t(n));
}

}  // namespace

uint16_t msg_composeResponse(_MsgBuf* frame) {
    frame->setType(kMsgTypeResponse);
    return msgSealFrame(*frame);
}

namespace {

// The received frame turned into an answer of code with the payload bytes
// already in place, sent on the channel of its address.
int sendAnswer(_MsgBuf* frame, uint16_t code, uint16_t payloadBytes) {
    frame->setLength(uint16_t(kMsgLengthMin + payloadBytes));
    frame->setCommand(code);
    MsgAddress a = frame->address();
    a.setKind(kMsgKindGateway);
    frame->setAddress(a);
    msg_composeResponse(frame);
    return send(frame, uint16_t(kMsgHeaderSize + payloadBytes));
}

}  // namespace

int msg_sendAckNak(_MsgBuf* frame, uint16_t code) {
    return sendAnswer(frame, code, 0);
}

int msg_sendNakRefused(_MsgBuf* frame) {
    frame->payload[0] = kMsgNakRefused;
    return sendAnswer(frame, kMsgCmdNak, 1);
}

int msg_SendCmd(uint16_t opcode, MsgAddress address, const void* payload, uint16_t count,
                uint16_t sequence) {
    return sendCmd(opcode, address, kMsgCmdGet, payload, count, sequence);
}

int msg_SendCmdSet(uint16_t opcode, MsgAddress address, const void* payload, uint16_t count,
                   uint16_t sequence) {
    return sendCmd(opcode, address, kMsgCmdSet, payload, count, sequence);
}
