/*
 * Builds, seals and checks module frames in place. Composing writes header and payload first and
 * seals last, because the byte sum covers both; checking recomputes the same sum and compares.
 */
#include "modmsg/frame.h"

#include <cstring>

uint16_t msg_calcCksm(const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = uint16_t(sum + p[i]);
    return sum;
}

uint16_t msgFrameChecksum(const _MsgBuf& f) {
    size_t n = f.wireSize();
    // A length word can claim up to 65535 bytes; the cap keeps the sum inside the 270-byte buffer.
    if (n > kMsgFrameMax) n = kMsgFrameMax;
    uint16_t sum = msg_calcCksm(f.bytes(), n);
    // The checksum word counts as zero.
    return uint16_t(sum - f.checksumBe[0] - f.checksumBe[1]);
}

uint16_t msgSealFrame(_MsgBuf& f) {
    f.setChecksum(0);
    uint16_t sum = msgFrameChecksum(f);
    f.setChecksum(sum);
    return sum;
}

bool msgFrameValid(const _MsgBuf& f) {
    return f.length() >= kMsgLengthMin && f.length() <= kMsgLengthMax &&
           msgFrameChecksum(f) == f.checksum();
}

size_t msgComposeFrame(_MsgBuf& f, MsgAddress addr, uint16_t sequence, uint16_t type,
                       uint16_t opcode, uint16_t command, const void* payload, size_t count) {
    if (count > kMsgPayloadMax || (count > 0 && payload == nullptr)) return 0;
    f.setLength(uint16_t(count + kMsgLengthMin));
    f.setAddress(addr);
    f.setChecksum(0);
    f.setSequence(sequence);
    f.setType(type);
    f.setOpcode(opcode);
    f.setCommand(command);
    // memmove lets payload overlap the frame's own payload bytes.
    if (count > 0)
        std::memmove(f.payload, payload, count);
    else
        f.payload[0] = 0;
    msgSealFrame(f);
    // Never 0 on success: three payload bytes give length word 15 and 17 wire bytes.
    return count + kMsgHeaderSize;
}
