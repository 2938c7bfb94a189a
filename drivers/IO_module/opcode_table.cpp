// The opcode table and the dispatch of checked frames.
#include "IO_module/msg_proc.h"

namespace {

constexpr MsgFuncEntry row(uint8_t opcode) {
    return {opcode, msg_getBinProc};
}

}  // namespace

// clang-format off
const MsgFuncEntry msgFuncHandle[num_of_opcodes] = {
    row(1), row(2), row(3), row(4), row(5), row(6),
    {7, msg_eepromProc},
    row(9), row(10), row(11), row(12), row(13), row(14), row(15), row(16), row(17), row(18),
    row(19), row(20), row(21), row(22), row(23), row(24), row(25), row(26), row(27), row(28),
    row(31), row(32), row(33), row(34), row(35), row(36), row(37), row(38), row(39), row(40),
    row(41), row(42), row(43), row(44), row(45), row(46), row(47), row(48), row(49), row(50),
    row(51), row(52), row(53), row(54),
    row(38),
};
// clang-format on

int msg_checkAndParse(_MsgBuf* f) {
    const uint16_t type = f->type();
    if (type == kMsgTypeAccepted) return kMsgOk;
    if (type > kMsgTypeAccepted) return kMsgRejected;
    if (f->opcode() > kMsgOpcodeMax) return kMsgRejected;
    // The bus carries only answers to the gateway's own commands: one that
    // was not asked is neither stored nor answered.
    if (f->address().channel() == kMsgChanBus && !msg_IsAwaitedBusAnswer(f)) return kMsgOk;
    for (const MsgFuncEntry& e : msgFuncHandle)
        if (e.opcode == f->opcode() && e.handler(f) != kMsgOk) return kMsgFault;
    return kMsgOk;
}
