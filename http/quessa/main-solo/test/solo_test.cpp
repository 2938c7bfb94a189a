// http-solo: the replies of its request server, the forwarding of every
// command through the common table (slot 0 or 1), the stand-ins of the
// slot and hub operations, and the system command page's filter. No server
// runs here: a forwarded command is answered "NA" (the send fails).
#include "solo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/eeprom.h"
#include "eeprom_env.h"
#include "pagetest.h"
#include "pagewriters.h"

namespace {

// Builds a user record in memory only; nothing enters the user table, so it suits code that is
// handed a UserEntry directly and not a name to look up. The permission is stored as four
// big-endian bytes: 14 becomes 00 00 00 0e.
UserEntry user(uint32_t perm) {
    UserEntry u{};
    std::strcpy(u.name, "someone");
    setBe32(u.permission, perm);
    return u;
}

// A row as pagetest::row makes it, with the set flag raised. Rows taken straight from
// pagetest::row stand for read-only attributes in these tests, so the choice of helper decides
// whether the command page should list the row.
AttrCli settable(const char* label, int32_t code) {
    AttrCli a = pagetest::row(label, code);
    a.set = 1;
    return a;
}

// Gives each test a fresh user table, an open device, the solo chassis and a three-row attribute
// table, then sends posts straight into http_serveRequest. The device descriptor, the chassis and
// the type configuration are process-wide, so SetUp sets them again before every test.
class Solo : public ::testing::Test {
   protected:
    void SetUp() override {
        // The image is cleared before the users are put in, so that only these two exist: "admin"
        // with rights 14 and "viewer" with rights 4. The permission cases depend on that
        // difference.
        devtest::clearImage();
        devtest::putUser(2, "admin", 14);
        devtest::putUser(3, "viewer", 4);
        dev_fd = rtcInit();
        ASSERT_GE(dev_fd.load(), 0);
        http_sysTypeConf = SysTypeConf{};
        http_setChassis(solo::chassis());
        // The table is emptied first and count serves as the next free index, so the three rows
        // land in entries 0 to 2 and count ends at 3.
        common = AttrCliTable{};
        common.attr[common.count++] = settable("hostname", 3);
        common.attr[common.count++] = pagetest::row("LaserTemp", 111, 2, "C");
        common.attr[common.count++] = settable("Attenuation", 227);
        // Only the first call in the process sets the locks up. Later ones return -1 and leave
        // them as they are, so the result is not checked.
        http_initPageLocks();
    }
    // The chassis outlives the test, so a four-slot one is put back for whatever runs next in this
    // process.
    void TearDown() override { http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4)); }
    // Serves one post against the fixture's table. A false return becomes "<closed>", which keeps
    // a request that gets no reply apart from one answered with an error text or an empty string.
    std::string post(const std::string& text) {
        std::string reply;
        return http_serveRequest(text.c_str(), &common, &reply) ? reply : "<closed>";
    }
    AttrCliTable common;
};

TEST_F(Solo, TheChassisIsOneSlotOfBitOneWithoutSlotOrHubPages) {
    EXPECT_EQ(system_compat, uint32_t(SYSTEM_COMPAT_SOLO));
    EXPECT_EQ(max_num_slots, 1);
    const HttpChassis& c = http_chassis();
    EXPECT_STREQ(c.program, "http-solo");
    EXPECT_FALSE(c.slotPages);
    EXPECT_FALSE(c.hubPages);
    EXPECT_FALSE(c.refreshThreads);
    EXPECT_EQ(c.pages.shmStoreValue, nullptr);
    EXPECT_EQ(c.pages.shmTouchSlot, nullptr);
    EXPECT_EQ(c.pages.sysCommand, http_genSysCommandPage);
}

TEST_F(Solo, RepliesOfEverySource) {
    // The page writers are not under test here: none writes.
    http_pages().gateway = nullptr;
    http_pages().gatewayContents = nullptr;
    http_pages().statusAlarm = nullptr;
    http_pages().statusAlarmContents = nullptr;
    const struct {
        std::string post, reply;
    } cases[] = {
        {"source=system-status", "reply&source=system-status"},
        {"source=system-alarm", "reply&source=system-alarm"},
        {"source=gateway", "reply&source=gateway"},
        // "slot" names no slot and needs no slot-id.
        {"source=slot", "reply&source=slot&slot-id=0"},
        {"source=slot&slot-id=1", "reply&source=slot&slot-id=0"},
        {"source=slot&slot-id=7", "reply&source=slot&slot-id=0"},
        {"source=vorn&vorn-id=2", "Unknown request"},
        {"source=vorn-slot&vorn-slot-id=slot1vorn2slot3", "Unknown request"},
        {"source=system-status-alarm-slot", "reply&source=system-status"},
        {"source=get-slot-page&slot-id=1", "reply&source=get-slot-page&slot-id=1"},
        {"source=get-slot-page&slot-id=3", "reply&source=get-slot-page&slot-id=3"},
        {"source=get-vorn-page&vorn-id=1", "reply&source=get-vorn-page&vorn-id=1"},
        {"source=get-slot-page", "<closed>"},
        {"source=nothing", "Unknown request"},
    };
    // The user is valid in every case, so "<closed>" for get-slot-page without a slot-id comes
    // from the missing number and not from the login.
    for (const auto& c : cases) EXPECT_EQ(post(c.post + "&username=admin"), c.reply) << c.post;
    // No slot or login thread is started, and no slot page appears.
    EXPECT_EQ(http_refreshThreads(), 0);
    // Both the published name and the work copy are looked for, so a page that was begun but never
    // moved into place would be noticed too.
    EXPECT_FALSE(http_fileExists(http_slotPage(1)));
    EXPECT_FALSE(http_fileExists(http_slotWorkPage(1)));
}

// The reply tells how far a command got. "NA" means that its row and slot were accepted and the
// send was tried; "Command processing failed" means that it was turned down, as for slot 2, slot
// -1 or a name with no row in the table.
TEST_F(Solo, EveryCommandGoesThroughTheCommonTableWithSlotZeroOrOne) {
    const std::string sep = " &nbsp;&nbsp;|&nbsp;&nbsp; ";
    const struct {
        std::string post, reply;
    } cases[] = {
        {"source=system-command&slot-id=0&command-name=hostname&Submit-System=Readback",
         "hostname" + sep + "NA"},
        // The unit's module is slot 1 of the same table.
        {"source=slot-command&slot-id=1&command-name=LaserTemp&Submit=Readback&ifIndex=2",
         "LaserTemp" + sep + "NA"},
        {"source=system-command&slot-id=1&command-name=LaserTemp&Submit-System=Readback",
         "LaserTemp" + sep + "NA"},
        // No reply is waited for and nothing is read back: the reply is the
        // forwarding's own.
        {"source=slot-command&slot-id=1&command-name=Attenuation&Submit=Submit&ifIndex=1"
         "&cvalue1=3.0",
         "Attenuation" + sep + "NA"},
        {"source=slot-command&slot-id=2&command-name=LaserTemp&Submit=Readback&ifIndex=1",
         "LaserTemp" + sep + "Command processing failed"},
        {"source=slot-command&slot-id=-1&command-name=LaserTemp&Submit=Readback&ifIndex=1",
         "LaserTemp" + sep + "Command processing failed"},
        {"source=system-command&slot-id=0&command-name=Nothing&Submit-System=Readback",
         "Nothing" + sep + "Command processing failed"},
        {"source=system-command&slot-id=0&command-name=<b>&Submit-System=Readback",
         "&lt;b&gt;" + sep + "Command processing failed"},
        // The rights of the requesting user, looked up for this post.
        {"source=slot-command&slot-id=1&command-name=Attenuation&Submit=Submit&ifIndex=1"
         "&cvalue1=3.0&username=viewer",
         "Attenuation" + sep + "Permission denied"},
    };
    for (const auto& c : cases) {
        // The admin name is added only where a case names no user; otherwise the viewer case would
        // carry two username fields and its result would depend on which one is read.
        const std::string text =
            c.post.find("username=") == std::string::npos ? c.post + "&username=admin" : c.post;
        EXPECT_EQ(post(text), c.reply) << c.post;
    }
    // A name missing from the user table gets no reply at all, unlike "viewer", who is known and
    // is told "Permission denied".
    EXPECT_EQ(post("source=system-command&slot-id=0&command-name=hostname&Submit-System=Readback"
                   "&username=nobody"),
              "<closed>");
}

// Runs without a fixture, so it sets the chassis itself. That must come before the case array,
// because the stubs are called while the array is being filled and http_isSlotAlarm compares with
// max_num_slots: slot 2 gives -1 with one slot but would give 0 with four.
TEST(SoloStubs, CheckTheirArgumentsAndWriteNothing) {
    http_setChassis(solo::chassis());
    SysInfo info{};
    UserEntry u = user(14);
    // The page stubs check only the lower bound, so slot 9 gives 0 although the unit has one slot;
    // the alarm stub checks the upper bound as well.
    const struct {
        const char* what;
        int got, want;
    } cases[] = {
        {"slot page, slot 1", solo::http_genSlotPage(&info, 1, &u), 0},
        {"slot page, slot 9", solo::http_genSlotPage(&info, 9, &u), 0},
        {"slot page, slot 0", solo::http_genSlotPage(&info, 0, &u), -1},
        {"slot page, no info", solo::http_genSlotPage(nullptr, 1, &u), -1},
        {"slot contents, slot 1", solo::http_genSlotiFramePage(&info, 1, &u), 0},
        {"slot contents, slot 0", solo::http_genSlotiFramePage(&info, 0, &u), -1},
        {"slot contents, no info", solo::http_genSlotiFramePage(nullptr, 1, &u), -1},
        {"hub contents, hub 1", solo::http_genVORNiFramePage(&info, 1, &u), 0},
        {"hub contents, hub 0", solo::http_genVORNiFramePage(&info, 0, &u), -1},
        {"hub contents, no info", solo::http_genVORNiFramePage(nullptr, 1, &u), -1},
        {"hub slot 1 1 1", solo::http_genVORNSlotiFramePage(1, 1, 1, &u), 0},
        {"hub slot 0 1 1", solo::http_genVORNSlotiFramePage(0, 1, 1, &u), -1},
        {"hub slot 1 0 1", solo::http_genVORNSlotiFramePage(1, 0, 1, &u), -1},
        {"hub slot 1 1 0", solo::http_genVORNSlotiFramePage(1, 1, 0, &u), -1},
        {"alarm, slot 1", solo::http_isSlotAlarm(&info, 1), 0},
        {"alarm, slot 2", solo::http_isSlotAlarm(&info, 2), -1},
        {"alarm, slot 0", solo::http_isSlotAlarm(&info, 0), -1},
        {"alarm, no info", solo::http_isSlotAlarm(nullptr, 1), -1},
        {"hub records", solo::http_vorn_init(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    AttrCli a = pagetest::row("LaserTemp", 111);
    // The text is a marker: finding it unchanged after the call shows that the stub left the
    // caller's buffer alone, not merely that it returned -1.
    char buf[16] = "kept";
    EXPECT_EQ(solo::get_shm_value(&a, 1, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "kept");
    // No TearDown runs for this test, so the four-slot chassis is put back here.
    http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4));
}

// The system command page lists a settable row that is not hidden and has
// a code from 0 to 199, and no other; a read-only user gets the Readback
// buttons only.
class SoloCommandPage : public ::testing::Test {
   protected:
    void SetUp() override {
        // The templates must be in place before a page is written, since http_prepPage returns -1
        // when a template it names cannot be copied.
        pagetest::installTemplates();
        http_initPageLocks();
        http_sysTypeConf = SysTypeConf{};
        http_setChassis(solo::chassis());
        std::string none;
        // Empty strings clear a model and serial left by an earlier test, whereas null pointers
        // would keep them. With either one empty, http_baseInformation writes no banner.
        http_setChassisIdentity(&none, &none);
    }
    void TearDown() override { http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4)); }
};

// Each unlisted row breaks a single condition: codes 200, 227 and -1 lie outside the range,
// "LaserTemp" (111) is not settable, and "EEprom" (144) is settable and in range but hidden. Codes
// 0 and 199 are the two ends that still count.
TEST_F(SoloCommandPage, ListsSettableRowsOfCodesBelow200Only) {
    AttrCliTable t{};
    AttrCli hidden = settable("EEprom", 144);
    hidden.hidden = 1;
    const struct {
        AttrCli row;
        bool listed;
    } cases[] = {
        {settable("hostname", 3), true},
        {settable("Gain", 118), true},
        {settable("Top", 199), true},
        {settable("First", 0), true},
        {settable("Attenuation", 227), false},
        {settable("Edge", 200), false},
        {settable("Negative", -1), false},
        {pagetest::row("LaserTemp", 111), false},
        {hidden, false},
    };
    for (const auto& c : cases) t.attr[t.count++] = c.row;
    // The same rows are written for both users: the rights change the buttons but not which rows
    // are listed.
    for (uint32_t perm : {14u, 4u}) {
        UserEntry u = user(perm);
        ASSERT_EQ(http_genSysCommandPage(&t, t.count, &u), 0);
        const std::string page = pagetest::page(http_productPath("system-command.html"));
        for (const auto& c : cases) {
            // The closing quote belongs to the search text, so a label cannot match as the
            // beginning of a longer form name.
            const std::string form = std::string("<form name=\"") + c.row.baseLabel + "\" action=";
            EXPECT_EQ(page.find(form) != std::string::npos, c.listed) << c.row.baseLabel;
        }
        // Searches the whole page, so a single Submit button on any row would fail the round with
        // rights 4.
        const bool submit =
            page.find("value=\"Submit\" name=\"Submit-System\"") != std::string::npos;
        EXPECT_EQ(submit, perm == 14u) << perm;
        EXPECT_NE(page.find("value=\"Readback\" name=\"Submit-System\""), std::string::npos);
    }
}

}  // namespace
