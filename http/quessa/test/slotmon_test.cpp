// The slot monitor follows the card types of the system database; a table
// is replaced only while no reader holds the slot's guard.
#include <gtest/gtest.h>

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

}  // namespace
