// The definition files of the single unit against the paths that serve
// them: lc-solo writes no module setting (its value rows answer a write
// like a read), so a settable row is one of the server's own commands;
// a row that is not settable promises no setting in its help; every row
// shown reads a value of the simulated unit's module; no label stands
// twice in the table.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "boardsim.h"
#include "deffiles.h"
#include "device/chassis.h"
#include "lcsolo.h"
#include "msg/defload.h"
#include "server.h"

namespace {

constexpr uint32_t kSoloLine = 1;

// A help text whose syntax line writes a value.
bool promisesSetting(const char* help) {
    const char* syntax = std::strstr(help, "Syntax:");
    if (!syntax) return false;
    const std::string line(syntax, std::strcspn(syntax, "\n"));
    return line.find(" set ") != std::string::npos || line.find(" modify ") != std::string::npos;
}

void checkModel(const char* model, const char* file) {
    SCOPED_TRACE(std::string(model) + " " + file);
    helpOffset = 0;
    static AttrCli rows[kMaxAttrs];
    const int n = loadCliDef(deftest::defPath(file).c_str(), rows);
    ASSERT_GT(n, 0);
    boardsim::Board b;
    boardsim::initBoard(b, boardsim::chassisByName("SOLO"), model);
    const boardsim::Module& m = b.slots[1];
    deftest::noLabelTwice(rows, n);
    for (int r = 0; r < n; ++r) {
        const AttrCli& a = rows[r];
        SCOPED_TRACE(a.baseLabel);
        const bool server = findSrvrCmd(a.baseLabel) != nullptr;
        if (a.set && a.hidden != 1) {
            EXPECT_TRUE(server) << "settable, but lc-solo writes nothing";
        }
        if (!a.set) {
            EXPECT_FALSE(promisesSetting(a.help)) << a.help;
        }
        if (server || a.hidden == 1 || !(a.isStatus || a.isInfo || a.isAlarm)) continue;
        const ParseIntfEntry* e = findParseIntf(a.baseLabel);
        ASSERT_NE(e, nullptr) << "lc-solo has no row";
        auto v = m.values.find(int(e->opcode));
        ASSERT_NE(v, m.values.end()) << "the module has no opcode " << e->opcode;
        EXPECT_GE(deftest::tokensOf(v->second).size(), size_t(std::max(1, a.numIndex)))
            << v->second;
    }
}

TEST(SoloDefinitionPaths, EveryFileOfTheSingleUnit) {
    int models = 0;
    for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
        const char* name = chassis_get_name_per_entry(i, kSoloLine);
        if (!name || std::strcmp(name, "Unknown") == 0) continue;
        const char* file = chassis_map_name_to_file(name, kSoloLine);
        ASSERT_NE(file, nullptr) << name;
        checkModel(name, file);
        models++;
    }
    EXPECT_GT(models, 0);
}

}  // namespace
