// lc-solo's value cache map: every cached opcode has a half of its own, and
// each alarm group writes the alarm half its opcode is read from.
#include <gtest/gtest.h>

#include <map>

#include "device/chassis.h"
#include "port.h"

namespace {

bool readsAValueHalf(uint32_t opcode) {
    const AttrCache* e = soloCacheEntry(opcode);
    for (const AttrCachePair& p : laserInfo)
        if (e == &p.value) return true;
    return false;
}

// Two opcodes never share a half: an answer read for one would otherwise be
// served as the answer of the other.
TEST(SoloCacheMap, EveryOpcodeHasAHalfOfItsOwn) {
    std::map<const AttrCache*, uint32_t> owner;
    for (uint32_t opcode = 0; opcode < 64; opcode++) {
        const AttrCache* e = soloCacheEntry(opcode);
        if (!e) continue;
        auto [it, fresh] = owner.emplace(e, opcode);
        EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << opcode << " share a half";
    }
    EXPECT_FALSE(owner.empty());
}

// A poll writes laserInfo[pair].alarm and keeps notified[pair]: that half is
// the one its opcode's requests read, and no other group's opcode uses the
// pair. A group's value opcode is read from a value half.
TEST(SoloCacheMap, AlarmGroupsWriteWhereTheirOpcodesAreRead) {
    std::map<int, uint32_t> pairOwner;
    for (const char* unit : {"SA-EDFA17", "SA-EDFA20", "SA-PRE", kGainReceiverModel, "ST-1310"}) {
        SCOPED_TRACE(unit);
        solotest::setUp(unit);
        for (int b = 0; b < 16; b++) {
            const SoloAlarmGroup* g = soloAlarmGroup(uint16_t(1u << b));
            if (!g) continue;
            SCOPED_TRACE(g->opcode);
            ASSERT_GE(g->pair, 0);
            ASSERT_LT(g->pair, kLaserPairs);
            EXPECT_EQ(soloCacheEntry(g->opcode), &laserInfo[g->pair].alarm);
            auto [it, fresh] = pairOwner.emplace(g->pair, g->opcode);
            EXPECT_EQ(it->second, g->opcode)
                << "pair " << g->pair << " is also opcode " << it->second << "'s";
            if (g->valueOpcode >= 0) {
                EXPECT_TRUE(readsAValueHalf(uint32_t(g->valueOpcode))) << g->valueOpcode;
            }
        }
    }
}

}  // namespace
