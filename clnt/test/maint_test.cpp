// The right of the maintenance commands: the administration right, or a
// session on the console whatever the login's rights.
#include <gtest/gtest.h>

#include <cstdio>

#include "clnt/clntcore.h"

namespace {

UserEntry login(const char* name, uint32_t permission) {
    UserEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    setBe32(e.permission, permission);
    return e;
}

struct Case {
    const char* what;
    uint32_t permission;
    bool console;
    bool allowed;
};

constexpr Case kCases[] = {
    {"administrator", kPermAll, false, true},
    {"administration right alone", kPermAdmin, false, true},
    {"read-only", kPermRead, false, false},
    {"read and write", kPermRead | kPermWrite, false, false},
    {"no rights", 0, false, false},
    {"read-only on the console", kPermRead, true, true},
    {"no rights on the console", 0, true, true},
    {"administrator on the console", kPermAll, true, true},
};

TEST(MaintenanceRight, AdministrationRightOrTheConsole) {
    for (const Case& c : kCases)
        EXPECT_EQ(maySupervise(login("operator", c.permission), c.console), c.allowed) << c.what;
}

// The session's own rule reads the login record and, off the console,
// grants by the administration right alone.
TEST(MaintenanceRight, SessionLoginRecordOffTheConsole) {
    if (isConsole()) GTEST_SKIP() << "standard input is the console";
    const UserEntry saved = loginRecord;
    for (const Case& c : kCases) {
        if (c.console) continue;
        loginRecord = login("operator", c.permission);
        EXPECT_EQ(maySupervise(), c.allowed) << c.what;
    }
    loginRecord = saved;
}

}  // namespace
