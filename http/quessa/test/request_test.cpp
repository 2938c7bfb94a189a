// The request server's handling of one post: the user check, the reply of
// every source, command lines and their refusals, page requests. No server
// runs here: a forwarded command is answered "NA" (the send fails).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "chassis.h"
#include "device/eeprom.h"
#include "eeprom_env.h"
#include "form.h"
#include "httpd.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

// Unlike the row helper of the page tests, this one also fills the set flag, which decides whether
// a change of the attribute is accepted. Labels and units that are too long are cut to their
// fields.
AttrCli attrRow(const char* label, int32_t code, int32_t numIndex, uint8_t set,
                const char* uom = "") {
    AttrCli a{};
    a.baseCode = code;
    std::snprintf(a.baseLabel, sizeof a.baseLabel, "%s", label);
    std::snprintf(a.cliUom, sizeof a.cliUom, "%s", uom);
    a.numIndex = numIndex;
    a.set = set;
    a.help = "";
    return a;
}

// Tests hand a post as text straight to the request handling and compare the reply. The accounts
// come from the test's device image, the system rows from common and the slot rows from
// arrAttrCli, so a refusal can be traced to the one of these that lacks the entry.
class Requests : public ::testing::Test {
   protected:
    // The accounts differ in their permission word: in the tests below 14 may change settings,
    // while 4 may read but is refused a change. A failed ASSERT in here ends the set-up and keeps
    // the test body from running.
    void SetUp() override {
        devtest::clearImage();
        devtest::putUser(2, "admin", 14);
        devtest::putUser(3, "viewer", 4);
        devtest::putUser(4, "Oper", 6);
        dev_fd = rtcInit();
        ASSERT_GE(dev_fd.load(), 0);
        http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4));
        // The array is static because arrAttrCli still points at it after the fixture is gone. It
        // is cleared for each test, since it also keeps the previous test's rows.
        static AttrCliTable slots[4];
        arrAttrCli = slots;
        std::memset(slots, 0, sizeof slots);
        // Only slot 1 gets a row, so the same "Gain" command is known there and fails on slot 2.
        slots[0].attr[0] = attrRow("Gain", 210, 2, 1, "dB");
        slots[0].count = 1;
        common = AttrCliTable{};
        // The two rows cover opposite cases: Hostname has no channels and can be set, Level has
        // four channels and cannot.
        common.attr[0] = attrRow("Hostname", 10, 0, 1);
        common.attr[1] = attrRow("Level", 220, 4, 0);
        common.count = 2;
        // Starts without page writers, so a test that counts writes installs its own.
        http_pages() = HttpPageWriters{};
        http_initPageLocks();
        plat::FakeClock::install();  // the confirmation waits of slot commands pass at once
    }
    // Settling comes first, because refresh threads may still be using the clock, the chassis and
    // the page writers that the next lines replace.
    void TearDown() override {
        settle();
        plat::FakeClock::uninstall();
        http_setChassis(http_multiSlotChassis(SYSTEM_COMPAT_MORVESSA, 4));
        http_pages() = HttpPageWriters{};
    }
    // The refresh threads that posts start read the state a test changes:
    // they end first (polled with a deadline).
    void settle() {
        // The deadline uses the real steady clock, since the fake one does not move by itself.
        // After five seconds the wait gives up and the check below fails the test instead of
        // hanging it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (http_refreshThreads() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(http_refreshThreads(), 0);
    }
    // The reply, or "<closed>" when the connection is closed without one.
    std::string post(const std::string& text) {
        // The marker keeps a closed connection apart from a reply that is merely empty.
        std::string reply;
        return http_serveRequest(text.c_str(), &common, &reply) ? reply : "<closed>";
    }
    AttrCliTable common;
};

TEST_F(Requests, UserMustBeAnAccountOfTheUserTable) {
    EXPECT_EQ(post("source=gateway&username=admin"), "reply&source=gateway");
    EXPECT_EQ(post("source=gateway&username=Oper"), "reply&source=gateway");
    // The name has to match in full and in case: "oper" is not "Oper", and neither the shorter
    // "adm" nor the longer "admin2" passes for "admin". A valid user without a source is closed as
    // well.
    for (const char* p : {"source=gateway", "source=gateway&username=",
                          "source=gateway&username=nobody", "source=gateway&username=oper",
                          "source=gateway&username=admin2", "source=gateway&username=adm",
                          "username=admin", "source=gateway&username=adminxxxxxxxxxxxxxxxxxxxxx"})
        EXPECT_EQ(post(p), "<closed>") << p;
    // An account removed from the table counts from the next post on.
    devtest::putUser(4, "", 0);
    EXPECT_EQ(post("source=gateway&username=Oper"), "<closed>");
}

// An unknown or empty source gets an answer, while a known source that lacks its id field is
// closed without one. The alarm variant of system-status is answered under the plain name.
TEST_F(Requests, ReplyOfEverySource) {
    const struct {
        std::string post, reply;
    } cases[] = {
        {"source=system-status", "reply&source=system-status"},
        {"source=system-alarm", "reply&source=system-alarm"},
        {"source=gateway", "reply&source=gateway"},
        {"source=slot&slot-id=3", "reply&source=slot&slot-id=3"},
        {"source=vorn&vorn-id=2", "reply&source=vorn&vorn-id=2"},
        {"source=vorn-slot&vorn-slot-id=slot1vorn2slot3",
         "reply&source=vorn-slot&vorn-slot-id=slot1vorn2slot3"},
        {"source=system-status-alarm-slot", "reply&source=system-status"},
        {"source=get-slot-page&slot-id=2", "reply&source=get-slot-page&slot-id=2"},
        {"source=get-vorn-page&vorn-id=1", "reply&source=get-vorn-page&vorn-id=1"},
        {"source=Gateway", "Unknown request"},
        {"source=", "Unknown request"},
        {"source=slot", "<closed>"},
        {"source=vorn", "<closed>"},
        {"source=vorn-slot", "<closed>"},
        {"source=get-slot-page", "<closed>"},
        {"source=get-vorn-page", "<closed>"},
        {"source=slot-command&slot-id=0", "<closed>"},
    };
    for (const auto& c : cases) EXPECT_EQ(post(c.post + "&username=admin"), c.reply) << c.post;

    // The posts above may have started refresh threads that read the chassis, so they have to end
    // before it is replaced.
    settle();
    HttpChassis vorn = http_multiSlotChassis(SYSTEM_COMPAT_VORN, 4);
    // Emptied before the chassis is installed, so that it brings no page writers of its own into
    // the test.
    vorn.pages = HttpPageWriters{};
    http_setChassis(vorn);
    EXPECT_EQ(post("source=vorn&vorn-id=2&username=admin"), "Unknown request");
    EXPECT_EQ(post("source=vorn-slot&vorn-slot-id=slot1vorn2slot3&username=admin"),
              "Unknown request");
}

TEST_F(Requests, SystemCommandsAndTheirRefusals) {
    // Failures fall into two kinds. A complete command that cannot be carried out is answered with
    // its label and a reason, such as channel 7 of Level, which has four. A post that lacks a
    // required field is closed: Submit needs an ifIndex, and a Submit-System set needs a value.
    // Slot commands differ once their row is found: the reply names the slot page instead of the
    // result.
    const struct {
        std::string post, reply;
    } cases[] = {
        // No server answers here: a forwarded command shows "NA".
        {"source=system-command&slot-id=0&command-name=Hostname&Submit-System=readBACK",
         "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; NA"},
        {"source=system-command&slot-id=0&command-name=Hostname&Submit=Readback&ifIndex=1",
         "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; NA"},
        {"source=system-command&slot-id=0&command-name=Level&Submit=Set&ifIndex=2&cvalue=3",
         "Level &nbsp;&nbsp;|&nbsp;&nbsp; Modification not supported"},
        {"source=system-command&slot-id=0&command-name=Level&Submit=Readback&ifIndex=7",
         "Level &nbsp;&nbsp;|&nbsp;&nbsp; Out of range"},
        // A label of no row, escaped where it is echoed.
        {"source=system-command&slot-id=0&command-name=%3Cb%3Ex&Submit-System=Readback",
         "&lt;b&gt;x &nbsp;&nbsp;|&nbsp;&nbsp; Command processing failed"},
        {"source=slot-command&slot-id=9&command-name=Gain&Submit=Readback&ifIndex=1",
         "Gain &nbsp;&nbsp;|&nbsp;&nbsp; Command processing failed"},
        {"source=slot-command&slot-id=-1&command-name=Gain&Submit=Readback&ifIndex=1",
         "Gain &nbsp;&nbsp;|&nbsp;&nbsp; Command processing failed"},
        {"source=slot-command&slot-id=2&command-name=Gain&Submit=Readback&ifIndex=1",
         "Gain &nbsp;&nbsp;|&nbsp;&nbsp; Command processing failed"},
        {"source=slot-command&slot-id=1&command-name=Gain&Submit=Set&ifIndex=2&cvalue=5",
         "reply&source=slot&slot-id=1"},
        {"source=slot-command&slot-id=1&command-name=Gain&Submit=Readback&ifIndex=1",
         "reply&source=slot&slot-id=1"},
        // Required fields.
        {"source=system-command&slot-id=0&command-name=Hostname", "<closed>"},
        {"source=system-command&slot-id=0&command-name=Hostname&Submit=Readback", "<closed>"},
        {"source=system-command&slot-id=0&command-name=Hostname&Submit-System=Set", "<closed>"},
        {"source=system-command&command-name=Hostname&Submit-System=Readback", "<closed>"},
        {"source=system-command&slot-id=0&Submit-System=Readback", "<closed>"},
        {"source=system-command&slot-id=0&command-name=Hostname&Submit-System=Set&cvalue=" +
             std::string(52, 'x'),
         "<closed>"},
    };
    for (const auto& c : cases) EXPECT_EQ(post(c.post + "&username=admin"), c.reply) << c.post;
}

TEST_F(Requests, AnEscapedUsernameInAValueIsNoUser) {
    // The prefix ends in an open cvalue, so whatever is appended becomes the start of the value to
    // set.
    const std::string set =
        "source=system-command&slot-id=0&command-name=Hostname&Submit-System=Set&cvalue=";
    // Fields have to be split before they are decoded. Decoded first, the value "5&username=admin"
    // would yield a second username field and the viewer's change would run with admin's rights.
    EXPECT_EQ(post(set + "5%26username%3Dadmin&username=viewer"),
              "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; Permission denied");
    // The same post with the real username in front: whichever of two usernames a look-up
    // preferred, one of the two orders would show it.
    EXPECT_EQ(post("username=viewer&" + set + "5%26username%3Dadmin"),
              "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; Permission denied");
    // The counterpart shows that the refusals come from the user: the admin's change passes the
    // check and reaches the forwarding, which has no server to answer it.
    EXPECT_EQ(post(set + "x&username=admin"), "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; NA");
}

TEST_F(Requests, CommandLinesOfTheForms) {
    // What reaches the forwarding: a table row that records its line.
    const struct {
        // With Submit-System the line is the label followed by the non-empty values. With Submit
        // it is the label and channel, plus "modify" and the value unless the button says
        // Readback. Submit wins when both are posted, an ifIndex of "x2" counts as 0, and
        // "ReadbackXY" is not a readback. A numbered field such as cvalue5 also supplies the
        // value, but its plus sign stays as it is.
        std::string fields, line;
    } cases[] = {
        {"slot-id=0&command-name=Hostname&Submit-System=Set&cvalue=on&command-value=x+y",
         "Hostname on x y"},
        // A value left empty adds no blank to the operator's text.
        {"slot-id=0&command-name=SysContact&Submit-System=Set&cvalue=Lab+7&command-value=",
         "SysContact Lab 7"},
        {"slot-id=0&command-name=SysContact&Submit-System=Set&command-value=Lab+7",
         "SysContact Lab 7"},
        {"slot-id=0&command-name=SysContact&Submit-System=Set&cvalue=&command-value=",
         "SysContact"},
        {"slot-id=0&command-name=Hostname&Submit-System=Set&Submit=Set&ifIndex=2&cvalue=a+b",
         "Hostname 2 modify a b"},
        {"slot-id=0&command-name=Hostname&Submit=Set&ifIndex=2&cvalue5=a+b&command-value=z",
         "Hostname 2 modify a+b"},
        {"slot-id=0&command-name=Hostname&Submit=Set&ifIndex=x2&command-value=z",
         "Hostname 0 modify "},
        {"slot-id=0&command-name=Hostname&Submit=ReadbackXY&ifIndex=3&cvalue=1",
         "Hostname 3 modify 1"},
        {"slot-id=0&command-name=Hostname&Submit=Readback&ifIndex=3", "Hostname 3"},
        {"slot-id=0&command-name=Hostname&Submit-System=Readback", "Hostname"},
    };
    // Both objects are new for each case, so no field or line of an earlier case can show up. A
    // failed parse ends the test, because the line would then mean nothing.
    for (const auto& c : cases) {
        PostFields p;
        CommandPost cmd;
        ASSERT_TRUE(parsePost(c.fields, &p));
        ASSERT_TRUE(http_parseCommand(p, &cmd)) << c.fields;
        EXPECT_EQ(cmd.line, c.line) << c.fields;
    }
}

// The command buffer is also the reply buffer: processCmdToServer overwrites the line with the
// answer. A refusal still returns 0 with its reason in the line, while an unknown label returns -1
// and leaves the line as it was.
TEST_F(Requests, ForwardingChecksRowRightAndRange) {
    UserEntry admin{}, viewer{};
    std::strcpy(admin.name, "admin");
    setBe32(admin.permission, 14);
    std::strcpy(viewer.name, "viewer");
    setBe32(viewer.permission, 4);
    const struct {
        // Labels match regardless of case, and a blank line succeeds untouched. Level takes "3" as
        // a channel, so the viewer may read it, and 5 exceeds its four channels. Hostname has no
        // channels, and "Hostname 7" is refused to the viewer. The right is checked before the
        // row's set flag: "Level 3 set 10" gives the viewer "Permission denied", while the admin's
        // "modify" learns that the change is not supported.
        const char* line;
        UserEntry* user;
        int result;
        const char* reply;
    } cases[] = {
        {"", &admin, 0, ""},
        {" \t ", &admin, 0, " \t "},
        {"nosuch 1", &admin, -1, "nosuch 1"},
        {"hostname", &viewer, 0, "NA"},
        {"Hostname 7", &viewer, 0, "Permission denied"},
        {"Level 3", &viewer, 0, "NA"},
        {"Level 5", &viewer, 0, "Out of range"},
        {"Level 3 set 10", &viewer, 0, "Permission denied"},
        {"Level 3 modify 10", &admin, 0, "Modification not supported"},
        {"Level 3 \x1b", &admin, 0, "Invalid input"},
        {"Hostname \x01x", &admin, 0, "Invalid input"},
    };
    for (const auto& c : cases) {
        // Each case needs a writable copy with room for the reply, which can be longer than the
        // command.
        char line[200];
        std::snprintf(line, sizeof line, "%s", c.line);
        EXPECT_EQ(processCmdToServer(line, common.attr, common.count, 0, c.user), c.result)
            << c.line;
        EXPECT_STREQ(line, c.reply) << c.line;
    }
    char line[200] = "Hostname";
    // With four slots, 5 and -1 are out of range, and a null user is refused although the command
    // itself is valid.
    EXPECT_EQ(processCmdToServer(line, common.attr, common.count, 5, &admin), -1);
    EXPECT_EQ(processCmdToServer(line, common.attr, common.count, -1, &admin), -1);
    EXPECT_EQ(processCmdToServer(line, common.attr, common.count, 0, nullptr), -1);
    // Slot 0 is accepted by processCmdToServer for the system rows, but a slot command needs a
    // real slot.
    EXPECT_EQ(http_processSlotCmd(line, &http_sysinfo, 0, &admin), -1);
    EXPECT_EQ(http_processSlotCmd(line, nullptr, 1, &admin), -1);
}

// A slot contents writer of the test: notes whether it ran under the
// page's lock and writes the work copy.
int gWrites = 0;
// Adds up the lock checks of the writer, so equal counts here and in gWrites mean that each write
// ran under the lock.
int gUnderLock = 0;
// The temporary stream closes at the end of its statement, so the work copy is complete before the
// caller goes on to publish it.
int writeSlotContents(SysInfo*, int slot, UserEntry*) {
    ++gWrites;
    gUnderLock += http_pageLockHeld(LOCK_SLOT_CONTENTS);
    std::ofstream(plat::rootPath(http_slotWorkPage(slot))) << "page " << slot;
    return 0;
}

TEST_F(Requests, PageRequestsPublishOnlyCheckedSlots) {
    namespace fs = std::filesystem;
    // The page tests of this process leave their pages in the root: this
    // one starts from an empty page folder.
    fs::remove_all(plat::rootPath(std::string(kWebRoot) + "/product/slots"));
    fs::create_directories(plat::rootPath(std::string(kWebRoot) + "/product/slots/vorn"));
    http_pages().slotContents = writeSlotContents;
    // The counters are globals and keep their values from test to test, so they start from zero
    // here.
    gWrites = gUnderLock = 0;
    EXPECT_EQ(post("source=get-slot-page&slot-id=2&username=viewer"),
              "reply&source=get-slot-page&slot-id=2");
    EXPECT_EQ(gWrites, 1);
    EXPECT_EQ(gUnderLock, 1);
    EXPECT_TRUE(http_fileExists(http_slotPage(2)));
    EXPECT_TRUE(http_fileExists(http_slotWorkPage(2)));  // copied back as the next work copy
    // The work copy exists now: published again without writing.
    EXPECT_EQ(post("source=get-slot-page&slot-id=2&username=viewer"),
              "reply&source=get-slot-page&slot-id=2");
    // An unchanged count shows that the second request took the existing work copy and did not
    // call the writer.
    EXPECT_EQ(gWrites, 1);
    // Slots run from 1 to 4. The last id decodes to "../1", and the expected reply is built with
    // http_numberOf, so it holds the number read from the text and not the text itself. The reply
    // is the same as for a valid slot, so the write count and the page files below are what show
    // that nothing was published.
    for (const char* id : {"0", "5", "-3", "%2E%2E%2F1"}) {
        EXPECT_EQ(
            post(std::string("source=get-slot-page&username=viewer&slot-id=") + id),
            "reply&source=get-slot-page&slot-id=" + std::to_string(http_numberOf(decodeField(id))));
    }
    EXPECT_EQ(gWrites, 1);
    EXPECT_FALSE(http_fileExists(http_slotPage(0)));
    EXPECT_FALSE(http_fileExists(http_slotPage(5)));
    // A hub page of a hub number out of range moves nothing either.
    std::ofstream(plat::rootPath(http_vornWorkPage(9))) << "x";
    EXPECT_EQ(post("source=get-vorn-page&vorn-id=9&username=viewer"),
              "reply&source=get-vorn-page&vorn-id=9");
    // The work copy has to stay in place as well: together with the missing page this shows that
    // the file was not moved elsewhere.
    EXPECT_TRUE(http_fileExists(http_vornWorkPage(9)));
    EXPECT_FALSE(http_fileExists(http_vornPage(9)));
    // The counterpart with a hub number in range: a work copy that already exists is published
    // although no hub page writer is installed.
    std::ofstream(plat::rootPath(http_vornWorkPage(3))) << "x";
    EXPECT_EQ(post("source=get-vorn-page&vorn-id=3&username=viewer"),
              "reply&source=get-vorn-page&vorn-id=3");
    EXPECT_TRUE(http_fileExists(http_vornPage(3)));
}

TEST_F(Requests, PageRequestWhoseLockStaysTakenTimesOut) {
    // An ASSERT, because the rest of the test depends on the lock being held when the post
    // arrives.
    ASSERT_EQ(http_pageLockTake(LOCK_SLOT_CONTENTS),
              0);  // this thread holds it: taking again is refused
    EXPECT_EQ(post("source=get-slot-page&slot-id=1&username=admin"),
              "reply&source=get-slot-page&slot-id=1");
    // The reply looks the same as after a successful request, so the log entry is the sign that
    // the wait for the lock ran out.
    EXPECT_TRUE(devtest::logHas("slot 1 sem timeout"));
    EXPECT_EQ(http_pageLockGive(LOCK_SLOT_CONTENTS), 0);
}

}  // namespace
