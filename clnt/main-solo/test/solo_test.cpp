// The single-unit session against a fake server: the dispatch of the 13
// commands and of attribute lines, the help listings, the info, status and
// alarm listings (slot 1, system word 1, no headings) and the notification
// lines.
#include "solo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "eeprom_env.h"
#include "fake_server.h"
#include "msg/systype.h"

namespace {

namespace fs = std::filesystem;

// Runs f with stdout redirected and returns what it printed. The flush pushes text still held in
// the stdio buffer into the capture before it ends; stderr is not captured.
std::string shown(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each test gets a freshly loaded table, a new fake server and a read-only login. The table,
// numParsed and loginRecord are globals, so SetUp must set them again whatever an earlier test
// left there.
class SoloSessionTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fs::create_directories(devtest::root() + "/tmp");
        fs::create_directories(devtest::root() + "/bin/Zelv/def");
        fs::copy_file(fs::path(CLNT_SOLO_TEST_DATA) / "solo_attrs.xml",
                      devtest::root() + "/bin/Zelv/def/solo_attrs.xml",
                      fs::copy_options::overwrite_existing);
        // The path is given without devtest::root(), although the copy above lies under it: the
        // loader has to apply the root itself.
        solo::numParsed = loadCliDef("/bin/Zelv/def/solo_attrs.xml", solo::arrAttrCli.attr);
        // Seven shown attributes and two hidden ones. A mismatch leaves SetUp at once and the test
        // body does not run, so no listing is compared against a wrong table.
        ASSERT_EQ(solo::numParsed, 9);
        max_num_slots = 1;
        initMsgQue();
        server_ = std::make_unique<clnttest::FakeServer>();
        setLogin(kPermRead);
    }
    void TearDown() override { server_.reset(); }

    void setLogin(uint32_t perm) {
        // Clearing the whole record drops the rights of an earlier call; the permission is then
        // stored as big-endian bytes, the form be32 reads.
        std::memset(&loginRecord, 0, sizeof loginRecord);
        std::snprintf(loginRecord.name, sizeof loginRecord.name, "%s", "viewer");
        setBe32(loginRecord.permission, perm);
    }
    // Feeds one line straight to the dispatcher. The prompt loop is bypassed, so neither the idle
    // alarm nor the account check takes part.
    std::string typed(const std::string& text) {
        char line[kCmdLineSize];
        std::snprintf(line, sizeof line, "%s", text.c_str());
        return shown([&] { solo::processCmd(line, &loginRecord); });
    }

    std::unique_ptr<clnttest::FakeServer> server_;
};

// The 13 commands split into 9 common and 4 hidden ones. A row breaks only after its fifth word
// and the count restarts for the attributes, so 7 attributes give one full row and an open row of
// two.
TEST_F(SoloSessionTest, HelpListsCommandsAndAttributesFiveALine) {
    EXPECT_EQ(typed("help"),
              "Following commands are supported.\n"
              "Common Commands:\n"
              "help              uptime            info              logout            status"
              "            \n"
              "alarm             DownloadStatus    whoami            UserPassword      "
              "\n\nSpecific Commands:\n"
              "hostname          ModelName         LaserTemp         PumpPower         "
              "LaserRfAlarm      \n"
              "Attenuation       download          "
              "\nuse \"help <command>\" for specific command details.\n");
    // The hidden flag affects listings only: the word "hidden" still dispatches, though the common
    // list above leaves it out.
    EXPECT_EQ(typed("hidden"),
              "Following commands are supported.\n"
              "Generic Commands:\n"
              "resetUc           !shell            hidden            resetEE           "
              "\n\nSpecific Commands:\n"
              "Secret            reboot            "
              "\nuse \"help <command>\" for specific command details.\n");
}

// Lookup ignores case and prints the table's spelling, commands before attributes. An unknown word
// prints nothing, and a third word is refused before any lookup.
TEST_F(SoloSessionTest, HelpOfOneWord) {
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"help hidden", "hidden:\n\tPrint the hidden commands.\n"},
        {"HELP Uptime", "uptime:\n\tShow system uptime\n"},
        {"help lasertemp", "LaserTemp:\nLaser temperature in C.\n"},
        {"help slot", ""},  // neither a command nor an attribute
        {"help factoryEE", ""},
        {"help a b", "Wrong arguments\n\tusage: \t help [<cmd>]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(typed(c.line), c.shown) << c.line;
}

TEST_F(SoloSessionTest, ListingsAskTheUnitsModuleWithoutHeadings) {
    server_->reply("LaserTemp", "27.5");
    // The escape byte comes out as '?', while the printable "[2J" after it stays.
    server_->reply("PumpPower", "1\x1b[2J");
    server_->reply("ModelName", "SA-EDFA20");
    server_->reply("LaserRfAlarm", "Normal");
    EXPECT_EQ(typed("STATUS"),
              " LaserTemp: (C)\n\t [1] 27.5 [2] 27.5\n"
              " PumpPower: (mA)\n\t [1] 1?[2J [2] 1?[2J [3] 1?[2J [4] 1?[2J\n");
    EXPECT_EQ(typed("info"), " ModelName:\n\t SA-EDFA20\n");
    EXPECT_EQ(typed("alarm"), " LaserRfAlarm:\n\t Normal\n");
    const auto reqs = server_->requests();
    // One request per index: 2 for LaserTemp, 4 for PumpPower, 1 each for ModelName and
    // LaserRfAlarm, 8 in all.
    ASSERT_EQ(reqs.size(), 8u);
    for (const ReqStruct& r : reqs) {
        EXPECT_EQ(r.slot, 1);
        EXPECT_EQ(r.system, SYSTEM_COMPAT_SOLO);
    }
    // Requests 0 and 1 are LaserTemp's, 2 to 5 PumpPower's, so number 5 carries PumpPower's last
    // index.
    EXPECT_EQ(reqs[5].index, 4);
}

TEST_F(SoloSessionTest, AttributeLinesGoToSlotZeroWithTheCraftSystemWord) {
    server_->reply("Attenuation", "3.0");
    // The unit is appended to a value that was read; the answer to a set, below, is printed
    // without it.
    EXPECT_EQ(typed("attenuation"), "3.0 dB\n");
    // Read-only: a set is refused and nothing is sent.
    EXPECT_EQ(typed("Attenuation 1 set 6.0"), "Permission denied\n");
    EXPECT_EQ(typed("hostname zelv"), "Permission denied\n");
    setLogin(kPermRead | kPermWrite);
    server_->reply("Attenuation", "Successful");
    EXPECT_EQ(typed("Attenuation 1 set 6.0"), "Successful\n");
    // The index is refused before sending even with write permission, so it adds no request to the
    // count below.
    EXPECT_EQ(typed("Attenuation 2"), "Out of range\n");
    const auto reqs = server_->requests();
    // Only the first read and the permitted set reached the server.
    ASSERT_EQ(reqs.size(), 2u);
    for (const ReqStruct& r : reqs) {
        EXPECT_EQ(r.slot, 0);
        EXPECT_EQ(r.system, kCraftSystemWord);
    }
    // The value is the rest of the typed line after the attribute word, leading space included.
    EXPECT_STREQ(reqs[1].value, " 1 set 6.0");
}

TEST_F(SoloSessionTest, WordsOfTheMultiSlotBuildAreNotCommandsHere) {
    // These words match neither a command row nor an attribute, so processCmdToServer returns -1
    // and the message names the first word alone, without the argument.
    for (const char* word : {"slot", "factoryEE", "ModuleSupport", "CardType", "Vorn"})
        EXPECT_EQ(typed(std::string(word) + " 1"),
                  "Command (" + std::string(word) + ") not supported\n");
    // A line of separators yields no first word and returns silently, before the "not supported"
    // branch.
    EXPECT_EQ(typed(" \t "), "");
    EXPECT_TRUE(server_->requests().empty());
}

// Each record travels as a message: built into text, passed over by the reply routing, parsed and
// formatted. Slot and system are filled in but do not appear in the line. Kind 0 prints an empty
// type rather than suppressing the line, and control bytes in label or value become '?'.
TEST_F(SoloSessionTest, NotificationLines) {
    struct Case {
        int kind, level;
        const char* label;
        int index;
        const char* value;
        const char* line;
    } cases[] = {
        {2, 8, "LaserRfAlarm", 3, "31.0",
         "Notification:LaserRfAlarm[3] type=Change level=HiHi value=31.0\n"},
        {1, 4, "LaserTempAlarm", 1, "25.0",
         "Notification:LaserTempAlarm[1] type=Start level=Hi value=25.0\n"},
        {3, 0, "PumpPowerAlarm", 2, "1",
         "Notification:PumpPowerAlarm[2] type=Clear level=Normal value=1\n"},
        {0, 32, "X", 1, "v", "Notification:X[1] type= level=Minor value=v\n"},
        {2, 16, "Y\x1b", 1, "a\x07", "Notification:Y?[1] type=Change level=Major value=a?\n"},
    };
    for (const Case& c : cases) {
        NotifyStruct n{};
        n.alarm = c.kind;
        n.level = c.level;
        n.index = c.index;
        n.slot = 1;
        n.system = SYSTEM_COMPAT_SOLO;
        std::snprintf(n.attrLabel, sizeof n.attrLabel, "%s", c.label);
        std::snprintf(n.value, sizeof n.value, "%s", c.value);
        CommMsg msg = {MSG_TYPE_NOTIFY, {}};
        std::snprintf(msg.text, sizeof msg.text, "%s", createResponseStr(&n));
        EXPECT_EQ(shown([&] { solo::checkForNotification(&msg); }), c.line) << c.label;
    }
    // Words for no kind or level are empty.
    NotifyStruct odd{};
    odd.alarm = 4;
    odd.level = 64;
    std::snprintf(odd.attrLabel, sizeof odd.attrLabel, "%s", "Z");
    char line[256];
    // Called directly, without a message; the index left at zero is printed as it is.
    solo::formatNotification(odd, line, sizeof line);
    EXPECT_STREQ(line, "Notification:Z[0] type= level= value=\n");
    CommMsg garbage{MSG_TYPE_NOTIFY, {}};
    std::snprintf(garbage.text, sizeof garbage.text, "%s", "<not xml");
    // Text that does not parse as a notification is dropped before anything is formatted.
    EXPECT_EQ(shown([&] { solo::checkForNotification(&garbage); }), "");
}

}  // namespace
