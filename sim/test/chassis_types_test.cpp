// The chassis descriptions of the launcher and the simulated board come out
// of conf_SysType's table and the card model table, for every system type.
#include <gtest/gtest.h>

#include <cstring>

#include "boardsim.h"
#include "device/chassis.h"
#include "launch.h"
#include "msg/systype.h"

namespace {

struct Case {
    const char* name;
    bool multiSlot;  // the launcher and the board serve it
    unsigned bit;
    int slots;
    uint32_t controllerType;
    const char* commonFile;
};

const Case kCases[] = {
    {"VORN", true, 4, 10, 16, "Vorn.xml"},
    {"Morvessa", true, 2, 4, 7, "Morvessa.xml"},
    {"Ondessa", true, 8, 8, 26, "Ondix.xml"},
    {"SOLO", false, 1, 0, 0, "saedfa20.xml"},
};

TEST(ChassisTypes, LauncherAndBoardFollowTheLibraries) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SysTypeConf conf{};
        ASSERT_EQ(sysTypeShape(c.name, &conf), 0);
        EXPECT_EQ(unsigned(conf.systemCompat), c.bit);
        EXPECT_EQ(conf.numSlots, c.slots);

        const launch::SystemType* t = launch::findType(c.name);
        const boardsim::ChassisKind* k = boardsim::chassisByName(c.name);
        if (!c.multiSlot) {
            // The single unit: no slots of conf_SysType's, the definition
            // file of the model its image names, one module on the board,
            // played as slot 1 behind the serial port.
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->bit, c.bit);
            EXPECT_STREQ(t->commonFile, c.commonFile);
            EXPECT_EQ(boardsim::defaultSingleModel(), chassis_map_type_to_name(kSingleUnitCode, 1));
            ASSERT_NE(k, nullptr);
            EXPECT_TRUE(k->single);
            EXPECT_EQ(k->compat, c.bit);
            EXPECT_EQ(k->slots, 1);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, c.name);
        EXPECT_EQ(t->bit, unsigned(conf.systemCompat));
        EXPECT_STREQ(t->commonFile, chassis_map_name_to_file(c.name, c.bit));
        EXPECT_STREQ(t->commonFile, c.commonFile);

        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->compat, uint32_t(conf.systemCompat));
        EXPECT_EQ(k->slots, conf.numSlots);
        EXPECT_LE(k->slots, boardsim::kMaxSlots);
        EXPECT_EQ(k->ownType, chassis_map_name_to_type(c.name, c.bit));
        EXPECT_EQ(k->ownType, c.controllerType);
    }
    // Names are taken in any case, as the stored system type is.
    EXPECT_EQ(launch::findType("vorn"), launch::findType("VORN"));
    EXPECT_EQ(boardsim::chassisByName("ondessa"), boardsim::chassisByName("Ondessa"));
}

}  // namespace
