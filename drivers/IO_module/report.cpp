// One-way report channel: in remote communication mode 1 the unit reports
// upstream on the serial link by itself, running its own opcode handlers on
// request frames it builds: every 30 s the inventory and the four identity
// lists, 0.5 s apart, and every 5 s the value list of one slot in turn.
#include "IO_module/report.h"

#include "IO_module/board_signals.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "modmsg/frame_io.h"
#include "modmsg/timers.h"

namespace {

constexpr uint32_t kListPeriod = 3000;  // ticks: 30 s
constexpr uint32_t kValuePeriod = 500;  // 5 s
constexpr uint32_t kGap = 50;           // 0.5 s after a list
constexpr uint16_t kPlan[] = {37, 1, 5, 3, 4};
constexpr uint16_t kValueList = 46;

_MsgBuf upstream_buf;
uint8_t gCursor = 0;  // slot of the next value list, 0 the unit itself

void prepare(_MsgBuf* f, uint16_t opcode, uint8_t slot) {
    const uint8_t payload[2] = {1, slot};
    msgComposeFrame(*f, MsgAddress::make(readHubId(), 0, kMsgChanSerial, kMsgKindUnitList), 0,
                    kMsgTypeCommand, opcode, kMsgCmdGet, payload, sizeof payload);
}

// Runs the opcode's row on the frame; a handler that fails is answered NAK.
bool runRow(_MsgBuf* f) {
    for (const MsgFuncEntry& e : msgFuncHandle)
        if (e.opcode == f->opcode()) {
            if (e.handler(f) != kMsgOk) msg_sendAckNak(f, kMsgCmdNak);
            return true;
        }
    return false;
}

// One value list: the unit's (cursor 0) or the next slot's with a known
// module; false on the step that wraps past slot 10, which sends nothing.
bool sendValueList(_MsgBuf* f) {
    if (gCursor != 0) {
        {
            std::lock_guard<std::mutex> lock(moduleLock);
            while (gCursor <= kModuleSlots && !mod_IsKnown(module[gCursor - 1])) ++gCursor;
        }
        if (gCursor > kModuleSlots) {
            gCursor = 0;
            return false;
        }
    }
    prepare(f, kValueList, gCursor);
    runRow(f);
    gCursor = gCursor >= kModuleSlots ? 0 : uint8_t(gCursor + 1);
    return true;
}

}  // namespace

int ipc_sendAllSlotInfo(_MsgBuf* f) {
    return runRow(f) ? 2 : 0;
}

int ipc_sendSlotDatabaseUpdate(_MsgBuf* f) {
    sendValueList(f);
    return 0;
}

void ipc_resetForTest() {
    gCursor = 0;
}

int ipc_sendPackets() {
    if (vrn_remote_comm != 1 || vrn_timer[0].load() != 0) return 0;
    for (int i = 1; i <= 5; ++i) {
        if (vrn_timer[i].load() != 0) continue;
        vrn_timer[i] = kListPeriod;
        prepare(&upstream_buf, kPlan[i - 1], 0);
        const int rc = ipc_sendAllSlotInfo(&upstream_buf);
        vrn_timer[0] = kGap;
        return rc ? kPlan[i - 1] : 0;
    }
    if (vrn_timer[6].load() == 0) {
        vrn_timer[6] = kValuePeriod;
        return sendValueList(&upstream_buf) ? kValueList : 0;
    }
    return 0;
}
