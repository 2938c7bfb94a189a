// Scripted routes for the frame-layer tests: each channel's driver hands out
// queued chunks, sent and dispatched frames are recorded.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "modmsg/frame_io.h"
#include "modmsg/routes.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

// The queues and records are inline globals, so they outlive a test; install() empties them.
inline std::deque<Bytes> chunks[kMsgChannels];
inline std::vector<uint16_t> limits[kMsgChannels];  // room offered per receive
inline std::vector<Bytes> sent;
inline std::vector<_MsgBuf> dispatched;
inline int dispatchResult = 0;
inline int hub = 0;

// Hands out one queued chunk per call. What does not fit into limit is lost, as with a datagram:
// 170 bytes into a room of 70 deliver 70. An empty queue leaves count untouched.
inline int recvBlock(int ch, uint8_t* dst, uint16_t limit, int* count) {
    limits[ch].push_back(limit);
    if (chunks[ch].empty()) return kMsgNoData;
    Bytes b = chunks[ch].front();
    chunks[ch].pop_front();
    size_t n = b.size() < limit ? b.size() : limit;
    std::memcpy(dst, b.data(), n);
    *count = int(n);
    return kMsgOk;
}

inline int sendBlock(_MsgBuf* f, uint16_t count, int* s) {
    sent.emplace_back(f->bytes(), f->bytes() + count);
    *s = count;
    return kMsgOk;
}

// Keeps a copy, because the receive step rewinds the channel's buffer after dispatch. A
// dispatchResult such as kMsgFault makes that step answer with a NAK.
inline int checkAndParse(_MsgBuf* f) {
    dispatched.push_back(*f);
    return dispatchResult;
}

inline int hubId() {
    return hub;
}

inline void install() {
    for (int ch = 0; ch < kMsgChannels; ++ch) {
        chunks[ch].clear();
        limits[ch].clear();
        // Drops a half-received frame that an earlier test may have left in the channel.
        msg_RewindRxMsg(ch);
        numRByteIntr[ch] = 0;
    }
    sent.clear();
    dispatched.clear();
    dispatchResult = 0;
    hub = 0;
    MsgRoutes r;
    r.recvBlock = recvBlock;
    r.sendBlock = sendBlock;
    r.checkAndParse = checkAndParse;
    r.hubId = hubId;
    msg_setRoutes(r);
}

// Default routes have no send route, so sending then ends in kMsgNoSendChannel.
inline void uninstall() {
    msg_setRoutes(MsgRoutes{});
}

// A whole frame as it travels.
inline Bytes frame(MsgAddress addr, uint16_t opcode, uint16_t command, Bytes payload = {},
                   uint16_t type = kMsgTypeCommand, uint16_t seq = 9) {
    _MsgBuf f;
    size_t n = msgComposeFrame(f, addr, seq, type, opcode, command, payload.data(), payload.size());
    return Bytes(f.bytes(), f.bytes() + n);
}

}  // namespace fake
