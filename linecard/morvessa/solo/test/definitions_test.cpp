// The single-unit definition files: one for every single-unit model of the
// card model table, each loading whole, naming only lc-solo's attributes
// besides the server's own settings; none of lc-solo's rows is settable
// but the hidden EEPROM window (lc-solo writes no module value).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "device/chassis.h"
#include "lcsolo.h"
#include "msg/defload.h"
#include "testsupport/temp_root.h"

namespace {

TEST(SoloDefinitions, EveryModelHasAFileOfItsAttributes) {
    // The files are read from the source tree by their host paths, outside
    // the root that the other tests of the program set.
    testsupport::RootEnv noRoot(std::nullopt);
    int models = 0;
    for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
        const char* name = chassis_get_name_per_entry(i, 1);
        if (!name || std::string(name) == "Unknown") continue;
        const char* file = chassis_map_name_to_file(name, 1);
        ASSERT_NE(file, nullptr) << name;
        SCOPED_TRACE(std::string(name) + " " + file);
        helpOffset = 0;
        static AttrCli rows[kMaxAttrs];
        int n = loadCliDef((std::string(ZELV_SOURCE_DIR) + "/sim/def/" + file).c_str(), rows);
        ASSERT_GT(n, 0);
        std::set<std::string> labels;
        for (int r = 0; r < n; ++r) {
            const AttrCli& a = rows[r];
            if (a.baseCode < 100) continue;  // the server's settings and commands
            EXPECT_NE(findParseIntf(a.baseLabel), nullptr) << a.baseLabel;
            labels.insert(a.baseLabel);
            EXPECT_FALSE(a.set && !a.hidden) << a.baseLabel;
            EXPECT_TRUE(a.isInfo || a.isStatus || a.isAlarm || a.hidden) << a.baseLabel;
        }
        EXPECT_EQ(labels.size(), size_t(kParseIntfRows));
        models++;
    }
    EXPECT_EQ(models, 11);
}

}  // namespace
