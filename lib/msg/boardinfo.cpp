// The opcode-to-entry map of the slot value cache.
#include "msg/boardinfo.h"

namespace {

struct CacheRow {
    uint32_t opcode;
    int pair;
    bool value;  // the value entry, else the alarm entry
};

// Opcodes of 57 and above have no entry; 15 is looked up apart. Every
// opcode has an entry of its own: an answer is cached under the command
// that asked for it and never read back for another. The opcodes of a
// pair's second command (42 and 51 alarms; 34, 52, 16 and 56 values) live
// in entries that no other opcode uses.
constexpr CacheRow kCacheMap[] = {
    {20, 0, false},  {2, 0, true},   {21, 1, false},  {10, 1, true},  {42, 2, false},
    {11, 2, true},   {22, 3, false}, {12, 3, true},   {23, 4, false}, {13, 4, true},
    {24, 5, false},  {14, 5, true},  {51, 6, false},  {34, 6, true},  {26, 7, false},
    {17, 7, true},   {27, 8, false}, {18, 8, true},   {35, 9, false}, {31, 10, false},
    {52, 10, true},  {40, 11, true}, {36, 12, false}, {16, 12, true}, {25, 13, false},
    {9, 13, true},   {56, 20, true}, {43, 15, true},  {39, 16, true}, {44, 17, true},
    {45, 18, false}, {47, 18, true}, {49, 19, true},  {33, 21, true}, {50, 22, true},
    {53, 23, true},  {54, 24, true},
};

constexpr uint32_t kGainOpcode = 15;

bool gainOnPair9(uint32_t cardType) {
    return cardType == 1 || cardType == 22 || cardType == 24 || cardType == 32;
}

long entryOffset(int pair, bool value) {
    return long(offsetof(BoardInfo, pair)) + long(pair) * long(sizeof(AttrCachePair)) +
           (value ? long(offsetof(AttrCachePair, value)) : 0L);
}

}  // namespace

long boardCacheOffset(uint32_t opcode, uint32_t cardType) {
    if (opcode >= 57) return -1;
    if (opcode == kGainOpcode) return entryOffset(gainOnPair9(cardType) ? 9 : 14, true);
    for (const CacheRow& r : kCacheMap)
        if (r.opcode == opcode) return entryOffset(r.pair, r.value);
    return -1;
}
