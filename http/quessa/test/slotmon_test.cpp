// The slot monitor follows the card types of the system database; a table
// is replaced only while no reader holds the slot's guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <shared_mutex>

#include "device/eeprom.h"
#include "eeprom_env.h"
#include "httpd.h"
#include "platform/root.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kSlotOffset = 1536 + 444;

void putCard(int slot, uint32_t type) {
    SysSlotEntry e{};
    setBe32(e.cardType, type);
    e.info = 1;
    devtest::putImage(kSlotOffset + 28 * (slot - 1), &e, sizeof e);
}

class SlotMonitor : public ::testing::Test {
   protected:
    void SetUp() override {
        devtest::clearImage();
        dev_fd = rtcInit();
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(tables, 0, sizeof tables);
        arrAttrCli = tables;
        for (auto& a : alarms) a = 0;
        slotAlarmState = alarms;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        std::strcpy(http_sysinfo.oemVendor, "ZelVanta");
        for (int s = 1; s <= 4; s++) {
            putCard(s, 255);
            setBe32(http_sysinfo.slot[s - 1].cardType, 255);
        }
        // MT-1310, card type 1 of the Morvessa line.
        std::filesystem::create_directories(plat::rootPath("/bin/Zelv/def"));
        std::ofstream(plat::rootPath("/bin/Zelv/def/mt1310.xml")) << R"(<?xml version="1.0"?>
<Product defVer="1.0">
  <ModAttr baseLabel="LaserBias" baseCode="216" customLabel="Bias"/>
  <ModAttr baseLabel="ModuleTemp" baseCode="210" customLabel="Temperature"/>
  <LxAttr baseLabel="CardName" baseCode="30"/>
  <LxAttr baseLabel="CardVer" baseCode="31"/>
</Product>
)";
        http_pages() = HttpPageWriters{};
    }
    void TearDown() override {
        slotAlarmState = nullptr;
        http_pages() = HttpPageWriters{};
    }
    AttrCliTable tables[4];
    std::atomic<int32_t> alarms[4];
};

TEST_F(SlotMonitor, LoadsAndClearsTablesOnlyOutsideTheReadersGuard) {
    putCard(2, 1);
    std::future<void> scan;
    {
        std::shared_lock<std::shared_mutex> reading(slotTableGuard(2));
        scan = std::async(std::launch::async, [] { http_slotMonitorScan(2); });
        // While a reader holds the table, the scan waits and the table stays as it was.
        EXPECT_EQ(scan.wait_for(200ms), std::future_status::timeout);
        EXPECT_EQ(tables[1].count, 0);
    }
    scan.get();
    ASSERT_EQ(tables[1].count, 4);  // two values and two identity rows
    EXPECT_STREQ(tables[1].attr[0].baseLabel, "LaserBias");
    EXPECT_EQ(be32(http_sysinfo.slot[1].cardType), 1u);
    EXPECT_EQ(http_sysinfo.slot[1].info, 1);
    EXPECT_EQ(tables[0].count, 0);

    // The alarm masks come every fourth scan; a removed card clears its mask.
    http_pages().evalSlotAlarm = [](int slot) { return int32_t(slot == 2 ? 3 : 0); };
    http_slotMonitorScan(3);
    EXPECT_EQ(alarms[1], 0);
    http_slotMonitorScan(4);
    EXPECT_EQ(alarms[1], 3);
    putCard(2, 255);
    http_slotMonitorScan(5);
    EXPECT_EQ(tables[1].count, 0);
    EXPECT_EQ(alarms[1], 0);
}

TEST_F(SlotMonitor, AnEntryThatCannotBeReadChangesNothing) {
    putCard(3, 1);
    http_slotMonitorScan(2);
    ASSERT_EQ(tables[2].count, 4);
    putCard(3, 100);  // no card type of the table: the getter refuses it
    http_slotMonitorScan(3);
    EXPECT_EQ(tables[2].count, 4);
    EXPECT_EQ(be32(http_sysinfo.slot[2].cardType), 1u);
    // A card of no known model gets an empty table.
    putCard(3, 254);
    http_slotMonitorScan(4);
    EXPECT_EQ(tables[2].count, 0);
}

// The page writer stand-in: counts its pages and tells the monitor what
// the page of the card read (identity NA or whole).
std::atomic<int> pagesWritten{0};
std::atomic<bool> identityNA{false};
int fakeContents(SysInfo*, int slot, UserEntry*) {
    pagesWritten++;
    http_noteSlotPageIdentity(slot, http_slotCardType(slot), identityNA);
    return 0;
}

// A page written while the card's identity read NA is written again on
// each scan, and no more once a page of the card reads it whole; a card
// removed or replaced meanwhile ends the rewriting of the card before.
TEST_F(SlotMonitor, WritesAPageAgainWhileItsIdentityReadsNA) {
    devtest::putUser(2, "admin", 14);  // the monitor writes as the administrator
    http_pages().slotContents = fakeContents;
    pagesWritten = 0;
    identityNA = true;
    putCard(2, 1);
    http_slotMonitorScan(2);
    ASSERT_EQ(pagesWritten, 1) << "the page of the inserted card";
    ASSERT_TRUE(http_slotPageDue(2, 1));
    http_slotMonitorScan(3);
    EXPECT_EQ(pagesWritten, 2);
    identityNA = false;  // the identity came
    http_slotMonitorScan(4);
    EXPECT_EQ(pagesWritten, 3);
    EXPECT_FALSE(http_slotPageDue(2, 1));
    for (int scan = 5; scan < 8; scan++) http_slotMonitorScan(scan);
    EXPECT_EQ(pagesWritten, 3) << "a whole page is not written again";

    // Another writer (an operator opening the slot) wrote it with NA.
    http_noteSlotPageIdentity(2, 1, true);
    http_slotMonitorScan(8);
    EXPECT_EQ(pagesWritten, 4);
    EXPECT_FALSE(http_slotPageDue(2, 1));

    // Pulled while due: the empty slot gets no page and nothing is due.
    http_noteSlotPageIdentity(2, 1, true);
    putCard(2, 255);
    http_slotMonitorScan(9);
    http_slotMonitorScan(10);
    EXPECT_EQ(pagesWritten, 4);
    EXPECT_FALSE(http_slotPageDue(2, 1));

    // Replaced by a card of another type while due: the new card's page is
    // written once, whole, and the mark of the card before is gone.
    putCard(2, 1);
    http_slotMonitorScan(11);
    http_noteSlotPageIdentity(2, 1, true);
    putCard(2, 2);
    http_slotMonitorScan(12);
    EXPECT_EQ(pagesWritten, 6);
    EXPECT_FALSE(http_slotPageDue(2, 1));
    EXPECT_FALSE(http_slotPageDue(2, 2));
    http_slotMonitorScan(13);
    EXPECT_EQ(pagesWritten, 6);
}

}  // namespace
