// Matching of the server's own commands.
#include <gtest/gtest.h>

#include <cstring>

#include "server.h"

namespace {

// Zeroes the whole request first, so fields not set here are 0; a label or value longer than its
// field is cut and still terminated.
ReqStruct request(const char* label, const char* value = "") {
    ReqStruct r{};
    r.id = 3;
    std::snprintf(r.src, sizeof r.src, "%s", "http");
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label);
    std::snprintf(r.value, sizeof r.value, "%s", value);
    return r;
}

TEST(CmdTable, LabelsMatchIgnoringCaseOnly) {
    struct Case {
        const char* label;
        const char* row;  // nullptr: no command
    } cases[] = {
        {"date", "date"},
        {"DATE", "date"},
        {"Date", "date"},
        {"trapaddr1", "TrapAddr1"},
        {"TrapAddr", "TrapAddr"},
        {"SYSLOCATION", "SysLocation"},
        {"dat", nullptr},
        {"date ", nullptr},
        {"register", nullptr},
        {"Register", nullptr},
        {"", nullptr},
        {"Hostname2", nullptr},
    };
    for (const auto& c : cases) {
        const SrvrCmdEntry* row = findSrvrCmd(c.label);
        if (!c.row) {
            EXPECT_EQ(row, nullptr) << c.label;
        } else {
            // Ends the test on a missing row, because the next line reads through the pointer.
            ASSERT_NE(row, nullptr) << c.label;
            // Compares exact spelling: "trapaddr1" must give the row "TrapAddr1", not its prefix
            // "TrapAddr".
            EXPECT_STREQ(row->name, c.row);
        }
    }
}

TEST(CmdTable, EveryRowIsFoundByItsOwnName) {
    // Compares addresses, not names, so two rows whose names differ only in case would fail here.
    for (const auto& row : intenalList) EXPECT_EQ(findSrvrCmd(row.name), &row) << row.name;
}

TEST(CmdTable, CommandOfAnyCaseRunsAndRegisterIsNoCommand) {
    ReqStruct r = request("REBOOT", "");
    NotifyStruct reply{};
    EXPECT_EQ(getSysInfo(&r, &reply), 1);
    EXPECT_STREQ(reply.value, "No reboot");

    // The reply is not cleared between the calls, so only the return value, 0 for no command, is
    // checked.
    r = request("Register");
    EXPECT_EQ(getSysInfo(&r, &reply), 0);
}

}  // namespace
