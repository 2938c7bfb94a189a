// Alarm-change bytes (opcode 19): the modules' accumulated changes and the
// unit's own alarm-transit bits.
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/moddb.h"
#include "IO_module/moddb_text.h"

namespace {

// One entry for the unit and one for each of ten slots, each a number and four change bytes: 1 + 5
// * 11 = 56 payload bytes.
constexpr uint8_t kEntryCount = 11;
constexpr size_t kEntrySize = 5;

}  // namespace

size_t mod_laserAlarmTransit(_MsgBuf* f) {
    uint8_t* p = f->payload;
    const MsgAddress a = f->address();
    switch (a.kind()) {
        case kMsgKindUnitList: {
            p[0] = kEntryCount;
            // Reading and clearing in one atomic step keeps a bit that is set in between for the
            // next list.
            const uint16_t own = alarm_transit.exchange(0);
            p[1] = 0;
            msgPutBe16(p + 2, own);
            p[4] = p[5] = 0;
            {
                std::lock_guard<std::mutex> lock(moduleLock);
                for (int i = 0; i < kModuleSlots; ++i) {
                    // Entry 0 is the unit's, so index 2 goes to entry 3, at payload byte 16.
                    uint8_t* e = p + 1 + kEntrySize * size_t(i + 1);
                    e[0] = uint8_t(i + 1);
                    std::memcpy(e + 1, module[i].alarmChange, 4);
                    // Clearing under the same lock as the copy means no change stored in between
                    // is lost.
                    std::memset(module[i].alarmChange, 0, 4);
                }
            }
            // The file follows the cleared bits (written only when they changed).
            set_uP_ALM(0);
            return 1 + kEntrySize * kEntryCount;
        }
        case kMsgKindStored: {
            // A shorter length would wrap around in the unsigned subtraction below.
            if (f->length() < kMsgHeaderSize) return 0;
            const size_t n = f->length() - kMsgHeaderSize;
            const int slot = p[1];
            if (n > 4 || slot < 1 || slot > kModuleSlots) return 0;
            std::lock_guard<std::mutex> lock(moduleLock);
            uint8_t* bytes = module[slot - 1].alarmChange;
            // Changes add up by OR until a unit list collects them; with n = 4, bytes 2 to 5 of
            // the payload are merged.
            for (size_t i = 0; i < 4; ++i) bytes[i] = i < n ? uint8_t(bytes[i] | p[2 + i]) : 0;
            return 0;
        }
        case kMsgKindSingle: {
            const int slot = a.slot();
            if (slot == 0) {
                // Unlike the unit list, a single read leaves the bits set.
                msgPutBe16(p, alarm_transit.load());
                return 4;
            }
            if (slot > kModuleSlots) return 0;
            std::lock_guard<std::mutex> lock(moduleLock);
            std::memcpy(p, module[slot - 1].alarmChange, 4);
            return 4;
        }
        default:
            return 0;
    }
}
