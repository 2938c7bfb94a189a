// The definition files the launcher installs: one for every card model of
// the multi-slot chassis lines, each loading whole, naming only attributes
// the line-card daemon serves; and the common file of each system type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deffiles.h"
#include "device/chassis.h"
#include "hub/hubutil.h"
#include "lc.h"
#include "msg/defload.h"
#include "msg/systype.h"

namespace {

constexpr uint32_t kMultiSlotLines = 2 | 4 | 8;  // Morvessa, VORN, Ondessa

using deftest::defPath;

bool isSystemName(const char* name) {
    for (const char* t : {"Morvessa", "Ondessa", "VORN"})
        if (std::strcmp(name, t) == 0) return true;
    return false;
}

TEST(DefinitionFiles, EveryCardModelHasAFileOfServedAttributes) {
    int models = 0;
    for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
        const char* name = chassis_get_name_per_entry(i, kMultiSlotLines);
        if (!name || isSystemName(name) || std::strcmp(name, "Unknown") == 0) continue;
        const char* file = chassis_map_name_to_file(name, kMultiSlotLines);
        ASSERT_NE(file, nullptr) << name;
        SCOPED_TRACE(std::string(name) + " " + file);
        // A client holds a few tables at a time, not every file: a fresh
        // help pool for each, so that the help texts themselves are seen.
        helpOffset = 0;
        static AttrCli rows[kMaxAttrs];
        int n = loadCliDef(defPath(file).c_str(), rows);
        ASSERT_GT(n, 0);
        // The slot table of the clients keeps every row of a card file.
        static AttrCli slotRows[kMaxAttrs];
        EXPECT_EQ(loadCliDefByParts(defPath(file).c_str(), slotRows, 1, nullptr), n);
        for (int r = 0; r < n; ++r) {
            EXPECT_NE(findParseIntf(rows[r].baseLabel), nullptr) << rows[r].baseLabel;
            if (rows[r].set) {
                EXPECT_NE(std::strstr(rows[r].help, "Syntax:"), nullptr) << rows[r].baseLabel;
            }
        }
        models++;
    }
    EXPECT_GT(models, 0);
}

TEST(DefinitionFiles, CommonFileOfEachSystemType) {
    struct Case {
        const char* type;
        const int32_t* inclusion;
    };
    for (const Case& c : {Case{"Morvessa", nullptr}, Case{"Ondessa", ondix_basecode_inclusion},
                          Case{"VORN", vorn_basecode_inclusion}}) {
        const char* type = c.type;
        SCOPED_TRACE(type);
        const char* file = chassis_map_name_to_file(type, kMultiSlotLines);
        ASSERT_NE(file, nullptr);
        static AttrSrv srv[kMaxAttrs];
        int all = loadSrvDef(defPath(file).c_str(), srv);
        EXPECT_GT(all, 0);
        // Every row stays in the system table of the type: the card-range
        // codes it holds are on the type's inclusion list.
        static AttrCli rows[kMaxAttrs];
        EXPECT_EQ(loadCliDefByParts(defPath(file).c_str(), rows, 0, c.inclusion), all);
    }
}

// The hub unit's table, the hub chassis' common file through the hub
// inclusion list: the hub page has information and alarm rows of the hub,
// each served by the line-card daemon's hub support (the system rows,
// codes below 200, are the server's own). Its presence and inventory rows
// are hidden: neither the gateway nor a hub's value list answers them.
TEST(DefinitionFiles, HubTableHoldsTheInformationAndAlarmsOfTheHubPage) {
    static AttrCli rows[kMaxAttrs];
    const int n =
        loadCliDefByParts(defPath("Vorn.xml").c_str(), rows, 0, basecode_common_inclusion);
    ASSERT_GT(n, 0);
    int info = 0, alarm = 0;
    for (int r = 0; r < n; ++r) {
        const AttrCli& a = rows[r];
        if (a.hidden == 1 || a.baseCode < 200 || !(a.isInfo || a.isStatus || a.isAlarm)) continue;
        EXPECT_NE(findParseIntf(a.baseLabel), nullptr) << a.baseLabel;
        info += a.isInfo != 0;
        alarm += a.isAlarm != 0;
    }
    EXPECT_GT(info, 0);
    EXPECT_GT(alarm, 0);
}

// The provision spec of a row: group count, type and kind words, link.
struct Spec {
    int groups = 0;
    std::string type, kind;
    int link = -1;
};

Spec specOf(const AttrCli& a) {
    Spec s;
    char type[20] = {}, kind[20] = {};
    if (std::sscanf(a.http, "%d %19s %19s %d", &s.groups, type, kind, &s.link) >= 3) {
        s.type = type;
        s.kind = kind;
    }
    return s;
}

TEST(DefinitionFiles, CommonFilesHoldTheControllerIdentity) {
    for (const char* file : {"Morvessa.xml", "Ondix.xml", "Vorn.xml"}) {
        SCOPED_TRACE(file);
        helpOffset = 0;
        static AttrCli rows[kMaxAttrs];
        int n = loadCliDef(defPath(file).c_str(), rows);
        std::string gateway;
        for (int r = 0; r < n; ++r)
            for (const char* g : {"SwVer", "HwVer", "ModelName", "SerialNum"})
                if (std::strcmp(rows[r].baseLabel, g) == 0 && rows[r].isInfo) gateway += g;
        EXPECT_EQ(gateway, "SwVerHwVerModelNameSerialNum");
    }
}

// The amplifier files of the multi-slot lines hold a radio on one channel
// (Mode) and on two (Attenuation) and a range linked to Mode (GainSet); on
// VORN, whose gateway neither forwards nor keeps GainSet, the radio only.
TEST(DefinitionFiles, AmplifierFilesHoldEveryKindOfSlotForm) {
    for (const char* file : {"maedfa17.xml", "oaedfa17.xml", "vaedfa17.xml"}) {
        SCOPED_TRACE(file);
        const bool hub = file[0] == 'v';
        helpOffset = 0;
        static AttrCli rows[kMaxAttrs];
        int n = loadCliDef(defPath(file).c_str(), rows);
        bool radio1 = false, radio2 = false, linkedRange = false;
        for (int r = 0; r < n; ++r) {
            if (!rows[r].set || !rows[r].http[0]) continue;
            const Spec s = specOf(rows[r]);
            EXPECT_EQ(s.type, "input") << rows[r].baseLabel;
            if (s.kind == "radio") {
                (rows[r].numIndex >= 2 ? radio2 : radio1) = true;
            } else if (s.kind == "range" && s.link > 0) {
                for (int l = 0; l < n; ++l) linkedRange |= rows[l].baseCode == s.link;
            }
        }
        EXPECT_TRUE(radio1);
        EXPECT_EQ(radio2, !hub);
        EXPECT_EQ(linkedRange, !hub);
    }
}

}  // namespace
