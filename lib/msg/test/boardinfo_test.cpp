// The opcode-to-entry map of the slot value cache.
#include "msg/boardinfo.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Two opcodes never share an entry, whatever the card type: an answer read
// for one would otherwise be served as the answer of the other.
TEST(BoardCacheMap, EveryOpcodeHasAnEntryOfItsOwn) {
    for (uint32_t cardType : {1u, 3u, 5u, 22u, 24u, 32u, 254u}) {
        std::map<long, uint32_t> owner;
        for (uint32_t opcode = 0; opcode < 64; opcode++) {
            const long at = boardCacheOffset(opcode, cardType);
            if (at < 0) continue;
            EXPECT_GE(at, long(offsetof(BoardInfo, pair)));
            EXPECT_LE(at + long(sizeof(AttrCache)), long(offsetof(BoardInfo, ModelName)));
            EXPECT_EQ((at - long(offsetof(BoardInfo, pair))) % long(sizeof(AttrCache)), 0);
            auto [it, fresh] = owner.emplace(at, opcode);
            EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << opcode << " share offset "
                               << at << " on card type " << cardType;
        }
    }
}

}  // namespace
