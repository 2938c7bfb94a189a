// What the checks of the definition files that run the simulated modules
// share: a request frame, and a module's answer as the receiver takes it.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>

#include "boardsim.h"
#include "modmsg/frame.h"

namespace deftest {

inline _MsgBuf frameOf(MsgAddress a, uint16_t type, uint16_t op, uint16_t command,
                       const boardsim::Bytes& payload) {
    _MsgBuf f{};
    msgComposeFrame(f, a, 1, type, op, command, payload.data(), payload.size());
    return f;
}

// A simulated module's answer as a frame; nothing when it made none or a NAK.
inline std::optional<_MsgBuf> unlessNak(const boardsim::Answer& a) {
    if (!a.send || a.bytes.size() < kMsgHeaderSize) return std::nullopt;
    _MsgBuf f{};
    std::memcpy(f.bytes(), a.bytes.data(), std::min(a.bytes.size(), kMsgFrameMax));
    if (f.command() == kMsgCmdNak) return std::nullopt;
    return f;
}

}  // namespace deftest
