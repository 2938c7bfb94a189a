// Identity texts that modules report (opcodes 1, 3, 4, 5 answered with
// kind 3): serial number, software and hardware version, model name.
#include "IO_module/moddb.h"
#include "IO_module/moddb_text.h"

// Stores the text from payload byte 2 in the slot's serial, model or version field under
// moduleLock, then makes the same frame the reply: count 1, the slot byte left in place, 2 + n
// bytes. A short payload, bad slot or other opcode stores nothing and gives 0.
size_t mod_setIdentityText(_MsgBuf* f) {
    uint8_t* p = f->payload;
    if (rxPayload(f) < 2) return 0;
    const int slot = p[1];
    if (slot < 1 || slot > kModuleSlots) return 0;
    std::lock_guard<std::mutex> lock(moduleLock);
    ModuleSlotRecord& r = module[slot - 1];
    char* field;
    size_t max;
    switch (f->opcode()) {
        case 1:
            field = r.serial, max = 15;
            break;
        case 3:
            field = r.swVersion, max = 5;
            break;
        case 4:
            field = r.hwVersion, max = 5;
            break;
        case 5:
            field = r.model, max = 15;
            break;
        default:
            return 0;
    }
    const size_t n = copyPayloadText(f, 2, field, max);
    p[0] = 1;
    return 2 + n;
}
