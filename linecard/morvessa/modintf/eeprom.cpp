// The "EEprom" attribute of a slot: the shared window (lccore) over the
// slot's exchange.
#include "lc.h"

namespace {

const _MsgBuf* slotQuery(uint32_t opcode, int write, const void* payload, size_t length,
                         void* target, ModReply* reply) {
    return QueryIntf(opcode, write, payload, length, static_cast<BoardInfo*>(target), reply);
}

}  // namespace

void doEeprom(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    lcEepromWindow(req, opcode, slotQuery, rec);
}
