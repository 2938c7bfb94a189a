// Receive assembly: one state machine per channel, fed by the channel's
// driver, handing complete and checked frames to the opcode table.
#include <cstring>
#include <mutex>

#include "modmsg/assembler.h"
#include "modmsg/frame_io.h"
#include "modmsg/routes.h"
#include "modmsg/timers.h"
#include "rx_internal.h"

std::atomic<uint16_t> numRByteIntr[kMsgChannels];

namespace {

struct RxChannel {
    // Held for the state update of one receive step and by the tick's
    // rewind; never across the driver's wait, nor while a frame is
    // dispatched or answered.
    std::mutex lock;
    MsgAssembler rx;
};

RxChannel gRx[kMsgChannels];

bool validChannel(int ch) {
    return ch >= 0 && ch < kMsgChannels;
}

void rewindLocked(int ch) {
    msgAsmRewind(gRx[ch].rx);
    rcvMsgTimeout[ch] = 0;
}

// Takes n bytes just written at the channel's position. True when a whole
// frame now stands in the buffer. A length byte (re)starts the channel's
// time-out. Called with the channel's lock held.
bool assemble(int ch, size_t n) {
    MsgAssembler& a = gRx[ch].rx;
    const uint8_t before = a.myRxState;
    switch (msgAsmTake(a, n)) {
        case MsgAsmStep::BadLength:
            rewindLocked(ch);
            return false;
        case MsgAsmStep::Whole:
            // Complete: the tick leaves the channel alone until it is rewound.
            rcvMsgTimeout[ch] = 0;
            return true;
        case MsgAsmStep::More:
            break;
    }
    if (a.myRxState != before) rcvMsgTimeout[ch] = kMsgRxTimeoutTicks;
    return false;
}

void setChannelField(_MsgBuf& f, int ch) {
    MsgAddress a = f.address();
    a.setChannel(ch);
    f.setAddress(a);
}

// A complete frame: checked, answered or dispatched, then the channel is
// rewound. Runs without the channel's lock, on the channel's own thread.
void finishFrame(int ch) {
    _MsgBuf& f = gRx[ch].rx.frame;
    if (msg_IsMessageForMe(&f)) {
        bool sane = f.opcode() <= kMsgOpcodeMax && f.address().kind() <= kMsgKindMax;
        if (msgFrameChecksum(f) != f.checksum()) {
            // A sane header is told; the NAK then stands in the buffer and
            // is dropped with the rest of the frame.
            if (sane) {
                setChannelField(f, ch);
                msg_sendAckNak(&f, kMsgCmdNak);
            }
        } else {
            // Every reply goes back on the channel the frame came in on.
            setChannelField(f, ch);
            const MsgRoutes& r = msg_routes();
            int rc = r.checkAndParse ? r.checkAndParse(&f) : kMsgOk;
            if (rc != kMsgOk) msg_sendAckNak(&f, kMsgCmdNak);
        }
    }
    msg_RewindRxMsg(ch);
}

}  // namespace

void msg_RewindRxMsg(int channel) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> g(gRx[channel].lock);
    rewindLocked(channel);
}

int msg_IsMessageForMe(const _MsgBuf* frame) {
    MsgAddress a = frame->address();
    if (a.channel() == kMsgChanBus || a.channel() == kMsgChanEndpoint) return 1;
    const MsgRoutes& r = msg_routes();
    int hub = r.hubId ? r.hubId() : 0;
    return a.hubId() == (hub & 15) ? 1 : 0;
}

void msg_RxProc(int channel) {
    if (!validChannel(channel)) return;
    if (channel == kMsgChanSerial && numRByteIntr[channel].exchange(0) == 0) return;
    RxChannel& c = gRx[channel];
    const MsgRoutes& r = msg_routes();
    if (!r.recvBlock) return;
    // The driver's receive may wait: it runs without the channel's lock,
    // into a block of its own, offered the room the buffer had. Only this
    // channel's thread feeds it; the tick's rewind meanwhile only adds room.
    size_t room;
    {
        std::lock_guard<std::mutex> g(c.lock);
        room = msgAsmRoom(c.rx);
    }
    uint8_t block[kMsgFrameMax];
    int got = 0;
    if (r.recvBlock(channel, block, uint16_t(room), &got) != kMsgOk) return;
    if (got <= 0) return;
    {
        std::lock_guard<std::mutex> g(c.lock);
        size_t now = msgAsmRoom(c.rx);
        size_t n = size_t(got) < room ? size_t(got) : room;
        if (n > now) n = now;
        std::memcpy(msgAsmNext(c.rx), block, n);
        if (!assemble(channel, n)) return;
    }
    finishFrame(channel);
}

void msgRxTick(int channel) {
    if (!validChannel(channel)) return;
    std::lock_guard<std::mutex> g(gRx[channel].lock);
    if (msgCountDown(rcvMsgTimeout[channel])) rewindLocked(channel);
}

MsgRxSnapshot msgRxSnapshot(int channel) {
    RxChannel& c = gRx[channel];
    std::lock_guard<std::mutex> g(c.lock);
    return {c.rx.myRxState, c.rx.pRcvMsg, c.rx.RxLen, rcvMsgTimeout[channel].load()};
}
