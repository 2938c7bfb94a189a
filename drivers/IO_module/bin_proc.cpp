// The central handler: writes to the unit and forwarded module settings,
// reads answered from the unit and the module database, module answers
// stored.
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/gateway.h"
#include "IO_module/identity.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "IO_module/thresholds.h"
#include "modmsg/frame_io.h"

namespace {

// With this cap the buffer in forwardSetting is 22 bytes: two leading bytes, up to 19 of text and
// the closing zero.
constexpr size_t kForwardTextMax = 19;

// Opcode 41 is not listed because writeProc handles it separately, with a clear in place of a
// value.
bool isModuleSetting(int opcode) {
    switch (opcode) {
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 44:
        case 47:
        case 49:
        case 50:
        case 52:
        case 53:
        case 54:
            return true;
        default:
            return false;
    }
}

// Opcodes that have their own case in readProc are left out here. One in neither place, such as 7,
// yields length 0 and so a rejected read.
bool isSingleRead(int opcode) {
    return opcode == 2 || opcode == 6 || (opcode >= 9 && opcode <= 18) ||
           (opcode >= 20 && opcode <= 28) || (opcode >= 31 && opcode <= 36) || opcode == 39 ||
           opcode == 40 || (opcode >= 42 && opcode <= 45) || (opcode >= 47 && opcode <= 54);
}

bool fromEndpoint(const _MsgBuf* f) {
    return f->address().channel() == kMsgChanEndpoint;
}

bool storedAnswer(const _MsgBuf* f) {
    return f->address().kind() == kMsgKindStored && f->type() == kMsgTypeResponse;
}

int ack(_MsgBuf* f) {
    return msg_sendAckNak(f, kMsgCmdAck);
}

// The result of a forwarded exchange as the requester's answer.
int answerExchange(_MsgBuf* f, int rc) {
    // Every result but kMsgOk becomes kMsgRejected, so a busy bus and a timeout look the same to
    // the caller.
    return rc == kMsgOk ? ack(f) : kMsgRejected;
}

// A module setting for a slot 1-10: sent on with the request's text.
int forwardSetting(_MsgBuf* f, int opcode, int slot) {
    uint8_t payload[kForwardTextMax + 3] = {1, uint8_t(slot)};
    const size_t rx = f->payloadLength();
    size_t n = 0;
    // The copy stops at the first zero byte, at the end of the received payload or at the cap,
    // whichever comes first. Text "-10.5" gives n = 5, and 8 bytes go out: 1, the slot, five
    // characters and the zero.
    while (n < rx && n < kForwardTextMax && f->payload[n] != 0) {
        payload[2 + n] = f->payload[n];
        ++n;
    }
    payload[2 + n] = 0;
    const int rc = msg_SendCmdAndCheckForResp(opcode, kMsgChanBus, payload, n + 3, 1);
    // Only a busy bus queues the write for later. The requester still gets kMsgRejected below,
    // since nothing has reached the module yet.
    if (rc == kMsgBusy) msg_PushSendQueue(opcode, kMsgChanBus, payload, n + 3, 1);
    // The module's NAK: it refused the value, and the requester is told so.
    if (rc == kMsgRejected) return msg_sendNakRefused(f);
    return answerExchange(f, rc);
}

// Each accepted branch ends in an ACK or a bus exchange. A write whose opcode has no branch is
// rejected at the end.
int writeProc(_MsgBuf* f) {
    const int opcode = f->opcode();
    const int slot = f->address().slot();
    const bool moduleSlot = slot >= 1 && slot <= kModuleSlots;
    if (opcode == 3 || opcode == 4) return fromEndpoint(f) ? ack(f) : kMsgRejected;
    if (isModuleSetting(opcode)) {
        if (storedAnswer(f)) return kMsgOk;
        if (!fromEndpoint(f)) return kMsgRejected;
        if (system_type.load() != kSystemTypeHub) return ack(f);
        // A slot outside 1 to 10 addresses the unit itself, so the setting is stored here and not
        // sent over the bus.
        if (!moduleSlot) {
            // A setting that could not be stored is not acknowledged.
            if (ls_setLaserProc(opcode, f->payload, f->payloadLength()) < 0) return kMsgRejected;
            return ack(f);
        }
        return forwardSetting(f, opcode, slot);
    }
    if (opcode == 41) {
        if (storedAnswer(f)) return kMsgOk;
        if (!fromEndpoint(f)) return kMsgRejected;
        if (system_type.load() == kSystemTypeHub && moduleSlot) {
            {
                // The lock covers just the memset. It is released before the bus exchange, which
                // can wait some 200 ms for an answer, so other users of the module table are not
                // held up.
                std::lock_guard<std::mutex> lock(moduleLock);
                std::memset(module[slot - 1].alarmChange, 0, sizeof module[slot - 1].alarmChange);
            }
            const uint8_t payload[2] = {1, uint8_t(slot)};
            return answerExchange(
                f, msg_SendCmdAndCheckForResp(41, kMsgChanBus, payload, sizeof payload, 1));
        }
        // The bits must be zeroed first: set_uP_ALM loads alarm_transit and writes that value to
        // the file.
        alarm_transit = 0;
        set_uP_ALM(0);
        return ack(f);
    }
    return kMsgRejected;
}

// Payload length a read (or a stored answer) produces in the frame.
size_t readProc(_MsgBuf* f) {
    const int opcode = f->opcode();
    const int kind = f->address().kind();
    switch (opcode) {
        case 1:
        case 3:
        case 4:
        case 5:
            return getFactoryInfo(f);
        case 19:
            return mod_laserAlarmTransit(f);
        // The address kind picks the direction: a list request reads the chassis type of modules,
        // a stored answer saves it, and a single request from the endpoint asks for the unit's
        // own.
        case 37:
            if (kind == kMsgKindUnitList) return mod_getModuleChassisType(f);
            if (kind == kMsgKindStored) return mod_setModuleChassisType(f);
            if (kind == kMsgKindSingle && fromEndpoint(f)) return getChassisTypeStr(f);
            return 0;
        case 38:
            return mod_setDisplayContent(f);
        case 46:
            if (kind == kMsgKindStored) return mod_setModuleDatabaseUpdate(f);
            // This check must precede the look at payload[1], where 0 means the unit's own
            // database and other values a module's.
            if (f->payloadLength() < 2) return 0;
            if (f->payload[1] == 0) return ls_getLaserDatabaseUpdate(f);
            return mod_getModuleDatabaseUpdate(f);
        default:
            return isSingleRead(opcode) ? mod_getSingleOpcode(f) : 0;
    }
}

}  // namespace

int msg_getBinProc(_MsgBuf* f) {
    if (!f) return kMsgTimeout;
    // This comes before any dispatch because exchangeOnce takes the recorded command word and the
    // received flag as the end of its wait.
    msg_resetRespWait(f);
    // Answers of modules are stored, never acknowledged.
    if (f->type() == kMsgTypeResponse) {
        if (f->command() != kMsgCmdSet) readProc(f);
        return kMsgOk;
    }
    if (f->command() == kMsgCmdSet) return writeProc(f);
    if (f->opcode() == 41) return kMsgOk;
    const size_t n = readProc(f);
    if (n == 0) return kMsgRejected;
    MsgAddress a = f->address();
    // The kind may change only after readProc, which chooses its branch by the kind of the
    // request.
    a.setKind(kMsgKindGateway);
    f->setAddress(a);
    return msg_sendReply(f, n);
}
