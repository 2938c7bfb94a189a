// A setting written to a simulated module, as the board receives it at the
// datagram peer: the opcode from the first byte, the text from the rest,
// checked against what the card's definition file offers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boardsim.h"
#include "modmsg/frame.h"

namespace {

constexpr int kSlot = 3;
// An amplifier carries every kind of setting rule: choices, a range, a
// range linked to another setting, a number.
constexpr uint16_t kOpcodes[] = {15, 18, 44, 50, 56, 57};

boardsim::Board& board() {
    static boardsim::Board b = [] {
        boardsim::Board nb;
        boardsim::initBoard(nb, boardsim::chassisByName("Ondessa"));
        nb.defDir = std::string(ZELV_SOURCE_DIR) + "/sim/def";
        if (!boardsim::plugCard(nb, kSlot, "OA-EDFA17", 1).empty()) __builtin_trap();
        return nb;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    boardsim::Board& b = board();
    const uint16_t op = kOpcodes[data[0] % (sizeof kOpcodes / sizeof kOpcodes[0])];
    _MsgBuf rq{};
    const size_t n =
        msgComposeFrame(rq, MsgAddress::make(kSlot, kSlot, kMsgChanEndpoint, 0), 1, kMsgTypeCommand,
                        op, kMsgCmdSet, data + 1, std::min(size - 1, kMsgPayloadMax));
    if (n) boardsim::answerFrame(b, kSlot, rq.bytes(), n, boardsim::Form::Peer);
    return 0;
}
