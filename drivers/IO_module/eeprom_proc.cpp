// Opcode 7: raw reads and writes of the identity EEPROM window.
#include <cctype>

#include "IO_module/identity.h"
#include "IO_module/msg_proc.h"
#include "modmsg/frame_io.h"

namespace {

constexpr size_t kHexField = 4;
constexpr size_t kDataAt = 2 * kHexField;  // payload byte of a write's data

// Four hexadecimal digits at p; false when one is not a hex digit.
bool hexField(const uint8_t* p, uint32_t& v) {
    v = 0;
    for (size_t i = 0; i < kHexField; ++i) {
        if (!std::isxdigit(p[i])) return false;
        const int c = std::tolower(p[i]);
        v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return true;
}

}  // namespace

int msg_eepromProc(_MsgBuf* f) {
    const size_t rx = f->payloadLength();
    uint32_t offset, length;
    if (rx < kDataAt || !hexField(f->payload, offset) || !hexField(f->payload + kHexField, length))
        return kMsgRejected;
    if (offset >= kIdentityWindow || length >= kIdentityWindow) return kMsgRejected;

    ssize_t n = 0;
    switch (f->command()) {
        case kMsgCmdSet:
            // The data must end inside the window and really be in the frame.
            if (offset + length > kIdentityWindow || rx < kDataAt + length) return kMsgRejected;
            if (setEEInfoBin(f->payload + kDataAt, offset, length) != 0) return kMsgRejected;
            return msg_sendAckNak(f, kMsgCmdAck);
        case kMsgCmdGet:
            if (length == 0) return kMsgRejected;
            // Bytes that could not be read are not passed off as data.
            n = getEEInfoBin(f->payload, offset, length);
            if (n < 0) return kMsgRejected;
            break;
        default:
            break;
    }
    return msg_sendReply(f, size_t(n));
}
