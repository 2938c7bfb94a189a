// http-solo's start-up: the definition file, and the user the server runs
// as, from the root's password file and the user table. A process without
// a password entry stops with a message instead of running with any rights.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/eeprom.h"
#include "eeprom_env.h"
#include "platform/root.h"
#include "solo.h"

namespace {

constexpr const char* kDef = "/bin/Zelv/def/solo-test.xml";
// Two ModAttr and two LxAttr entries make the four rows that a successful start must leave in
// arrCommonAttrCli.
constexpr const char* kDefXml = R"(<?xml version="1.0"?>
<Product defVer="1.0">
  <ModAttr baseLabel="hostname" baseCode="3" customLabel="Host name" set="yes"/>
  <ModAttr baseLabel="LaserTemp" baseCode="111" customLabel="Laser" numIndex="2" cliUom="C"/>
  <LxAttr baseLabel="date" baseCode="22"/>
  <LxAttr baseLabel="reboot" baseCode="23"/>
</Product>
)";

// Writes a file at a board path under the root that plat::rootPath gives, making its folders
// first. The stream is a temporary, so the file is flushed and closed before the function returns
// and a start-up can read it at once.
void writeRootFile(const std::string& boardPath, const std::string& text) {
    const std::filesystem::path p = plat::rootPath(boardPath);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

struct Outcome {
    int rc;
    uint32_t perm;
};

// Runs one start-up with a null-ended argv of writable strings, as main would receive it, and
// returns the result code with the rights as a plain number.
Outcome runStartup(const char* def) {
    char prog[] = "http-solo";
    std::string defArg = def;
    char* argv[] = {prog, defArg.data(), nullptr};
    UserEntry u{};
    // A marker that reads as 255. If it survives, start-up ended before it touched the rights, as
    // with a missing definition file; without a password entry the rights come back as 0.
    u.permission[3] = 0xff;
    const int rc = solo::startup(2, argv, &u);
    // The device may be open even after a failed start, so it is closed whatever the result, and
    // -1 keeps the next case from using the old descriptor.
    if (dev_fd >= 0) rtcClose(dev_fd);
    dev_fd = -1;
    return {rc, be32(u.permission)};
}

TEST(SoloStartup, TheLoginOfTheProcessAndItsRights) {
    writeRootFile(kDef, kDefXml);
    const struct {
        const char* what;
        const char* passwd;  // null: no password file
        const char* def;
        Outcome want;
    } cases[] = {
        {"login in the table", "tech:x:0:0::/:/bin/sh\n", kDef, {0, 6}},
        {"login not in the table", "guest:x:0:0::/:/bin/sh\n", kDef, {0, 4}},
        {"no entry of the uid", "tech:x:4711:0::/:/bin/sh\n", kDef, {1, 0}},
        {"no password file", nullptr, kDef, {1, 0}},
        {"no definition file", "tech:x:0:0::/:/bin/sh\n", "/bin/Zelv/def/none.xml", {1, 0xff}},
    };
    for (const auto& c : cases) {
        devtest::clearImage();
        devtest::putUser(4, "tech", 6);
        // Removed before each case, or the file of the case before would still be there for "no
        // password file".
        std::filesystem::remove(plat::rootPath("/etc/passwd"));
        if (c.passwd) writeRootFile("/etc/passwd", c.passwd);
        const Outcome got = runStartup(c.def);
        EXPECT_EQ(got.rc, c.want.rc) << c.what;
        EXPECT_EQ(got.perm, c.want.perm) << c.what;
        // Checked only after a successful start: these globals keep their values between cases, so
        // after a failure they could still show an earlier success.
        if (c.want.rc == 0) {
            EXPECT_EQ(arrCommonAttrCli.count, 4) << c.what;
            EXPECT_EQ(system_compat, uint32_t(SYSTEM_COMPAT_SOLO));
            EXPECT_EQ(max_num_slots, 1);
        }
    }
    std::filesystem::remove(plat::rootPath("/etc/passwd"));
    http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4));
}

}  // namespace
