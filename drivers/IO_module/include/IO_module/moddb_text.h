// Bounded text helpers of the module database: received payload texts are
// read only within the received bytes, stored texts always end with a zero.
#pragma once

#include <cstddef>

#include "modmsg/frame.h"

// Received payload bytes of a frame.
inline size_t rxPayload(const _MsgBuf* f) {
    return f->payloadLength();
}

// Copies the text starting at payload byte `from` (ending at a zero byte or
// at the end of the received payload) into dst, at most max characters,
// zero-terminated. Returns the characters copied.
inline size_t copyPayloadText(const _MsgBuf* f, size_t from, char* dst, size_t max) {
    size_t n = 0;
    const size_t rx = rxPayload(f);
    while (from + n < rx && n < max && f->payload[from + n] != 0) {
        dst[n] = char(f->payload[from + n]);
        ++n;
    }
    dst[n] = 0;
    return n;
}
