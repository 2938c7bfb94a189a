// Slot records, their cache entries (the map is the messaging library's,
// msg/boardinfo.h), and the copy of record fields into the shared segment.
#include <cstring>

#include "lc.h"
#include "msg/shmslot.h"
#include "platform/text.h"

// Points into the vector that lcConfigure fills, with records 0 to max_num_slots. Another
// lcConfigure may move them, so record pointers must not be kept across it.
BoardInfo* bdInfo = nullptr;
void* lc_shm = nullptr;
AttrCachePair power[kMaxPowerSupplies];
AttrCachePair fan;
int max_powersupply = 0;
int hw_version = 0;

int lcSlotOf(const BoardInfo* rec) {
    if (!bdInfo || !rec || rec < bdInfo || rec > bdInfo + max_num_slots) return -1;
    return int(rec - bdInfo);
}

// The place of an entry depends on the card type as well as the opcode, so look it up again after
// the type changes. The result points into rec itself.
AttrCache* lcCacheEntry(uint32_t opcode, BoardInfo* rec) {
    if (!rec) return nullptr;
    long at = boardCacheOffset(opcode, be32(rec->CardType));
    if (at < 0) return nullptr;
    return reinterpret_cast<AttrCache*>(reinterpret_cast<unsigned char*>(rec) + at);
}

char* getLaserInfoValueAlarm(uint32_t opcode, int* size, BoardInfo* rec) {
    if (!size || !rec) return nullptr;
    AttrCache* e = lcCacheEntry(opcode, rec);
    if (!e) return nullptr;
    *size = int(sizeof e->text);
    return e->text;
}

void getRespParseAllIndex(char* dest, size_t destSize, uint32_t opcode, BoardInfo* rec) {
    if (!dest || destSize == 0) return;
    AttrCache* e = lcCacheEntry(opcode, rec);
    // A buffer smaller than the entry's text gets the default text, not a cut copy.
    if (!e || destSize < sizeof e->text) {
        plat::copyText(dest, destSize, kValueDefault);
        return;
    }
    std::memcpy(dest, e->text, sizeof e->text);
    dest[sizeof e->text - 1] = '\0';
}

int lc_save2Shm(size_t offset, const void* source, size_t length) {
    if (!source || !lc_shm || !bdInfo) return -1;
    if (offset + length > size_t(max_num_slots + 1) * sizeof(BoardInfo)) return -1;
    return shm_write(source, static_cast<unsigned char*>(lc_shm) + offset, length);
}

// The segment mirrors the records byte for byte, so a field's distance from bdInfo is also its
// offset there. Only fields inside the record array can be published.
int lcPublish(const void* field, size_t length) {
    if (!field || !bdInfo) return -1;
    auto* base = reinterpret_cast<const unsigned char*>(bdInfo);
    auto* at = static_cast<const unsigned char*>(field);
    if (at < base) return -1;
    return lc_save2Shm(size_t(at - base), field, length);
}
