// hostname, chassis, system, OEMVendor, SysContact and SysLocation: what
// they store in the EEPROM, read back, show, and announce.
#include <sys/msg.h>

#include <cstring>

#include "cmd_fixture.h"
#include "device/sysdb.h"
#include "platform/netif.h"

namespace {

using namespace cmdtest;

class TextCmds : public CmdTest {};

// The field has 20 bytes including the terminator, so 19 characters are the longest name. An
// accepted name goes to the EEPROM and to the hostname file, and is announced once.
TEST_F(TextCmds, Hostname) {
    EXPECT_EQ(run("hostname", ""), "No hostname");
    EXPECT_EQ(run("hostname", "web-01\n"), "Successful");
    EXPECT_EQ(storedText(offsetof(SysInfo, hostname), 20), "web-01");
    EXPECT_EQ(read(plat::kHostnameFile), "web-01\n");
    // Also empties the queue, so the zero expected after the refused names covers those alone.
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(run("HOSTNAME", ""), "web-01");

    const struct {
        const char* arg;
        const char* reply;
    } refused[] = {
        {"abcdefghijklmnopqrst", "Failed"},  // 20 characters: no room for the terminator
        {"a/b", "Failed"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(run("hostname", c.arg), c.reply) << c.arg;
        EXPECT_EQ(storedText(offsetof(SysInfo, hostname), 20), "web-01") << c.arg;
    }
    EXPECT_EQ(notices(), 0);
    EXPECT_EQ(run("hostname", "abcdefghijklmnopqrs"), "Successful");
    // Compares the full field to show that the last byte is the terminator and that nothing of
    // "web-01" is left.
    EXPECT_EQ(cells(offsetof(SysInfo, hostname), 20), std::string("abcdefghijklmnopqrs\0", 20));
    EXPECT_EQ(notices(), 1);
}

TEST_F(TextCmds, ChassisNameFollowsTheSystemTypesChassisBit) {
    EXPECT_EQ(run("chassis", "MR-PIN"), "Invalid input") << "no system type stored";
    // Sets the type in memory only, without the system command. The chassis command goes by this
    // copy, so the EEPROM needs no type here.
    std::snprintf(_sysinfo.systemType, 20, "Morvessa");
    EXPECT_EQ(run("chassis", ""), "Not supported");
    // Chassis names must match in case, and a known form with another prefix is refused for this
    // system type.
    EXPECT_EQ(run("chassis", "mr-pin"), "Invalid input");
    EXPECT_EQ(run("chassis", "VR-PIN"), "Invalid input");
    EXPECT_EQ(run("chassis", "MR-PIN\n"), "Successful");
    EXPECT_EQ(storedText(offsetof(SysInfo, chassisType), 20), "MR-PIN");
    EXPECT_EQ(run("chassis", ""), "MR-PIN");
    EXPECT_EQ(notices(), 0) << "the chassis name is not published";
}

// Type names must match exactly, so "VORN" passes and "Vorn" does not. A refused row repeats the
// stored value of the row above, because the earlier type has to stay.
TEST_F(TextCmds, SystemType) {
    const struct {
        const char* arg;
        const char* reply;
        const char* stored;
    } cases[] = {
        {"solo", "Invalid input", ""},        {"SOLO", "Successful", "SOLO"},
        {"VORN\n", "Successful", "VORN"},     {"Vorn", "Invalid input", "VORN"},
        {"MR-PIN", "Successful", "MR-PIN"},   {"ST-1310", "Invalid input", "MR-PIN"},
        {"Ondessa", "Successful", "Ondessa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("system", c.arg), c.reply) << c.arg;
        EXPECT_EQ(storedText(offsetof(SysInfo, systemType), 20), c.stored) << c.arg;
    }
    EXPECT_EQ(run("system", ""), "Ondessa");
    EXPECT_EQ(notices(), 0);
}

TEST_F(TextCmds, OemVendor) {
    EXPECT_EQ(run("OEMVendor", ""), "") << "an empty vendor is a valid text";
    EXPECT_EQ(run("OEMVendor", "Acme:Rack7\n"), "Successful");
    EXPECT_EQ(run("oemvendor", ""), "Acme:Rack7");
    EXPECT_EQ(storedText(offsetof(SysInfo, oemVendor), 36), "Acme:Rack7");
    EXPECT_EQ(run("OEMVendor", "Acme/Rack7"), "Invalid input");
    // One notice for five commands: showing the vendor and refusing a text send none. A colon is
    // allowed in the text, a slash is not.
    EXPECT_EQ(notices(), 1);
}

TEST_F(TextCmds, ContactAndLocationTakeTheWholeArgument) {
    const struct {
        const char* label;
        size_t offset;
    } fields[] = {{"SysContact", offsetof(SysInfo, sysContact)},
                  {"SysLocation", offsetof(SysInfo, sysLocation)}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.label);
        // Leading blanks are dropped, inner blanks and the comma are kept, and the text ends at
        // the line feed, so "rest" is not stored.
        EXPECT_EQ(run(f.label, " Lab 2, rack 4\nrest"), "Successful");
        EXPECT_EQ(storedText(f.offset, 30), "Lab 2, rack 4");
        EXPECT_EQ(run(f.label, ""), "Lab 2, rack 4");
        EXPECT_EQ(notices(), 1);
        EXPECT_EQ(run(f.label, "room 5/b"), "Invalid input");
        // Thirty characters leave no room for the terminator in the 30-byte field. That is
        // "Failed", while a forbidden character such as the slash is "Invalid input".
        EXPECT_EQ(run(f.label, std::string(30, 'x').c_str()), "Failed");
        EXPECT_EQ(storedText(f.offset, 30), "Lab 2, rack 4");
        EXPECT_EQ(notices(), 0);
    }
    // Blanks alone show the stored text; they neither clear it nor count as an error.
    EXPECT_EQ(run("SysContact", "   "), "Lab 2, rack 4");
}

// The accepted text ends at the first line feed: one that leaves nothing
// is refused and the stored text stays.
TEST_F(TextCmds, ContactAndLocationRefuseAnEmptyAcceptedText) {
    const struct {
        const char* label;
        size_t offset;
    } fields[] = {{"SysContact", offsetof(SysInfo, sysContact)},
                  {"SysLocation", offsetof(SysInfo, sysLocation)}};
    // In " \nx" the blank is skipped and the line feed follows at once, so nothing is left to
    // store. Unlike an argument of blanks alone, this is an error and not a request to show.
    const struct {
        const char* arg;
        const char* reply;
        const char* stored;
        int notices;
    } cases[] = {
        {"\nabc", "Invalid input", "Lab 7", 0},
        {" \nx", "Invalid input", "Lab 7", 0},
        {"Lab 8", "Successful", "Lab 8", 1},
    };
    for (const auto& f : fields) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.label) + " " + c.arg);
            // Stores the same text before each case, so "Lab 7" afterwards means that the case
            // changed nothing. The notice of this step is drained next and does not count for the
            // case.
            ASSERT_EQ(run(f.label, "Lab 7"), "Successful");
            notices();
            EXPECT_EQ(run(f.label, c.arg), c.reply);
            EXPECT_EQ(storedText(f.offset, 30), c.stored);
            EXPECT_EQ(run(f.label, ""), c.stored);
            EXPECT_EQ(notices(), c.notices);
        }
    }
}

TEST_F(TextCmds, AnUnreadNoticeQueueFailsTheReplyButKeepsTheChange) {
    // Fill the queue as an agent that never reads would leave it.
    struct {
        long type;
        char text[16];
    } m{1, "database change"};
    // IPC_NOWAIT makes msgsnd() fail once the queue is full, which ends the loop; without it the
    // test would block here.
    while (::msgsnd(noticeQueue, &m, sizeof m.text, IPC_NOWAIT) == 0) {
    }
    // The name is stored before the notice is sent, so a "Failed" reply does not mean that nothing
    // changed. The command must also return instead of waiting for room in the queue.
    EXPECT_EQ(run("hostname", "full-queue"), "Failed");
    EXPECT_EQ(storedText(offsetof(SysInfo, hostname), 20), "full-queue");
    // This argument is refused before any notice is due, so the full queue plays no part.
    EXPECT_EQ(run("chassis", "x"), "Invalid input") << "other commands answer at once";
}

}  // namespace
