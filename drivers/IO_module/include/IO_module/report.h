// One-way report channel on the serial link (remote communication mode 1).
#pragma once

#include "modmsg/frame.h"

// One step, on every main-loop pass: the opcode of the report sent, 0 when
// nothing was sent.
int ipc_sendPackets();
// Runs the frame's opcode row: 2 when a report was produced, 0 when the
// opcode has no row.
int ipc_sendAllSlotInfo(_MsgBuf* f);
// One value list: the unit's (cursor 0) or the next slot's with a known
// module; the step that wraps past slot 10 sends nothing. Returns 0.
int ipc_sendSlotDatabaseUpdate(_MsgBuf* f);
// Unit tests: the slot cursor back to the unit.
void ipc_resetForTest();
