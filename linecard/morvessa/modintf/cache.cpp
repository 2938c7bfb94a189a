// Slot records, the opcode-to-entry map of the value cache, and the copy
// of record fields into the shared segment.
#include <cstring>

#include "lc.h"
#include "msg/shmslot.h"

BoardInfo* bdInfo = nullptr;
void* lc_shm = nullptr;
AttrCachePair power[kMaxPowerSupplies];
AttrCachePair fan;
int max_powersupply = 0;
int hw_version = 0;

namespace {

struct CacheRow {
    uint32_t opcode;
    int pair;
    bool value;  // the value entry, else the alarm entry
};

// Opcode 15 (GainOffset, Gain) is looked up apart: its pair depends on the
// card type. Opcodes of 57 and above have no entry.
constexpr CacheRow kCacheMap[] = {
    {20, 0, false}, {2, 0, true},    {21, 1, false},  {42, 1, false},  {10, 1, true},
    {11, 2, true},  {22, 3, false},  {51, 3, false},  {12, 3, true},   {34, 3, true},
    {23, 4, false}, {13, 4, true},   {24, 5, false},  {14, 5, true},   {26, 7, false},
    {17, 7, true},  {27, 8, false},  {18, 8, true},   {35, 9, false},  {31, 10, false},
    {40, 11, true}, {36, 12, false}, {25, 13, false}, {9, 13, true},   {56, 14, true},
    {43, 15, true}, {39, 16, true},  {44, 17, true},  {45, 18, false}, {47, 18, true},
    {49, 19, true}, {52, 19, true},  {33, 21, true},  {50, 22, true},  {16, 22, true},
    {53, 23, true}, {54, 24, true},
};

constexpr uint32_t kGainOpcode = 15;

bool gainOnPair9(uint32_t cardType) {
    return cardType == 1 || cardType == 22 || cardType == 24 || cardType == 32;
}

}  // namespace

int lcSlotOf(const BoardInfo* rec) {
    if (!bdInfo || !rec || rec < bdInfo || rec > bdInfo + max_num_slots) return -1;
    return int(rec - bdInfo);
}

void lcSetText(char* field, size_t size, const char* text) {
    if (!field || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memmove(field, text, n);
    field[n] = '\0';
}

AttrCache* lcCacheEntry(uint32_t opcode, BoardInfo* rec) {
    if (!rec || opcode >= 57) return nullptr;
    if (opcode == kGainOpcode) return &rec->pair[gainOnPair9(be32(rec->CardType)) ? 9 : 14].value;
    for (const CacheRow& r : kCacheMap)
        if (r.opcode == opcode)
            return r.value ? &rec->pair[r.pair].value : &rec->pair[r.pair].alarm;
    return nullptr;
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
    if (!e || destSize < sizeof e->text) {
        lcSetText(dest, destSize, kValueDefault);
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

int lcPublish(const void* field, size_t length) {
    if (!field || !bdInfo) return -1;
    auto* base = reinterpret_cast<const unsigned char*>(bdInfo);
    auto* at = static_cast<const unsigned char*>(field);
    if (at < base) return -1;
    return lc_save2Shm(size_t(at - base), field, length);
}
