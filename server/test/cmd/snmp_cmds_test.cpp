// Community, TrapCommunity, TrapAddr, TrapAddr1 and TrapAddr2: the stored
// bytes, the listings and the notices.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_fixture.h"
#include "device/eeprom.h"
#include "device/sysdb.h"

namespace {

using namespace cmdtest;

struct Step {
    const char* label;
    const char* arg;
    const char* reply;
    int notices;  // sent by this step
};

// Steps of a list build on each other: a command sees what the earlier ones stored, so reordering
// rows changes the expected replies.
class SnmpCmds : public CmdTest {
   protected:
    void SetUp() override {
        CmdTest::SetUp();
        // This file supplies the trap community shown while none has been added.
        put("/etc/zelv/trap-community", "kelvup\n");
    }
    void steps(const std::vector<Step>& list) {
        for (const Step& s : list) {
            EXPECT_EQ(run(s.label, s.arg), s.reply) << s.label << " " << s.arg;
            // notices() empties the queue, so the number belongs to this step and not to the ones
            // before it.
            EXPECT_EQ(notices(), s.notices) << s.label << " " << s.arg;
        }
    }
};

// There are three slots, so a fourth name is refused. Adding compares names without regard to
// case, which makes OPS a duplicate of ops, while deleting needs the exact name. Access defaults
// to read only; "rw" and "w" both give read and write.
TEST_F(SnmpCmds, Communities) {
    steps({
        {"Community", "", "", 0},
        {"Community", "add", "Malformed command", 0},
        {"Community", "add ops rw", "Successful", 1},
        {"Community", "ADD public\n", "Successful", 1},
        {"Community", "", "ops\trw\npublic\tr-\n", 0},
        {"Community", "add OPS", "Duplicated name", 0},
        {"Community", "add abcdefghijkl", "Exceed maximum length", 0},
        {"Community", "add bad/name", "Invalid input", 0},
        {"Community", "del OPS", "Match not found", 0},
        {"Community", "add third w", "Successful", 1},
        {"Community", "add fourth", "Exceed maximum number supported\n", 0},
        {"Community", "del ops", "Successful", 1},
        {"Community", "add public", "Duplicated name", 0},
        {"Community", "move ops", "Unknown operation", 0},
        {"Community", "", "public\tr-\nthird\trw\n", 0},
    });
    // A slot is 16 bytes: the name padded with zeros, then the access in the last byte, 0x04 for
    // r- and 0x06 for rw. Deleting ops empties the first slot without moving the others, so public
    // stays at 16 and third at 32. The expected strings pass their length because they contain
    // zero bytes.
    std::string block = cells(offsetof(SysInfo, community), 48);
    EXPECT_EQ(block.substr(0, 16), std::string(16, '\0'));
    EXPECT_EQ(block.substr(16, 16), std::string("public\0\0\0\0\0\0\0\0\0\x04", 16));
    EXPECT_EQ(block.substr(32, 16), std::string("third\0\0\0\0\0\0\0\0\0\0\x06", 16));
}

// One name can be added in place of the default. A second add is refused until the first is
// deleted, which brings the default back; the default itself cannot be deleted.
TEST_F(SnmpCmds, TrapCommunity) {
    steps({
        {"TrapCommunity", "", "kelvup", 0},
        {"TrapCommunity", "add", "Malformed command", 0},
        {"TrapCommunity", "add KELVUP", "Duplicated name", 0},
        {"TrapCommunity", "add bad/name", "Invalid input", 0},
        {"TrapCommunity", "add abcdefghijkl", "Exceed maximum length", 0},
        {"TrapCommunity", "add traps1", "Successful", 1},
        {"TrapCommunity", "add traps2", "Exceed maximum number supported\n", 0},
        {"TrapCommunity", "", "traps1", 0},
        {"TrapCommunity", "del TRAPS1", "Match not found", 0},
        {"TrapCommunity", "del traps1", "Successful", 1},
        {"TrapCommunity", "", "kelvup", 0},
        {"TrapCommunity", "del kelvup", "Failed", 0},
        {"TrapCommunity", "swap x", "Unknown operation", 0},
    });
    // Deleting traps1 wrote the default name into the cells, with 0x01 in the last byte, instead
    // of leaving them empty.
    EXPECT_EQ(cells(offsetof(SysInfo, trapCommunity), 16),
              std::string("kelvup\0\0\0\0\0\0\0\0\0\x01", 16));
}

TEST_F(SnmpCmds, TrapAddresses) {
    steps({
        {"TrapAddr", "", "", 0},
        {"TrapAddr", "add", "Malformed command", 0},
        {"TrapAddr", "add 255.255.255.255", "Invalid input", 0},
        {"TrapAddr", "add 10.0.0.5", "Successful", 1},
        {"TrapAddr", "add 10.0.0.5\n", "Duplicated address", 0},
        {"TrapAddr", "add 10.0.0.6", "Successful", 1},
        {"TrapAddr", "add 10.0.0.7", "Exceed maximum number supported\n", 0},
        {"TrapAddr", "", "10.0.0.5\n10.0.0.6\n", 0},
        {"TrapAddr", "del 10.0.0.9", "No match found", 0},
        {"TrapAddr", "put 10.0.0.9", "Unknown operation", 0},
        {"TrapAddr1", "", "10.0.0.5", 0},
        {"TrapAddr1", "10.0.0.9", "Successful", 2},
        {"TrapAddr1", "", "10.0.0.9", 0},
        {"TrapAddr1", "bogus", "Invalid input", 0},
        {"TrapAddr1", "0.0.0.0", "Duplicated address", 1},
        {"TrapAddr1", "", "0.0.0.0", 0},
        {"TrapAddr2", "", "10.0.0.6", 0},
        {"TrapAddr", std::string(100, '1').c_str(), "Invalid input", 0},
    });
    // Two addresses of four bytes in network order: the first is empty, the second is 0a 00 00 06,
    // that is 10.0.0.6.
    EXPECT_EQ(cells(offsetof(SysInfo, trapAddress), 8), std::string("\0\0\0\0\x0a\0\0\x06", 8));
}

TEST_F(SnmpCmds, DeletingTheFirstDestinationKeepsTheSecondAtTheNextStart) {
    ASSERT_EQ(run("TrapAddr", "add 10.0.0.5"), "Successful");
    ASSERT_EQ(run("TrapAddr", "add 10.0.0.6"), "Successful");
    ASSERT_EQ(run("TrapAddr", "del 10.0.0.5"), "Successful");
    // Overwrites the copy in memory with a pattern, so a correct listing afterwards can only come
    // from the EEPROM cells.
    std::memset(_sysinfo.trapAddress, 0xAA, sizeof _sysinfo.trapAddress);
    ASSERT_EQ(db_GetTrapAddress(kSysDbBase, nullptr), 0);  // as db_init loads it
    EXPECT_EQ(run("TrapAddr", ""), "10.0.0.6\n");
}

}  // namespace
