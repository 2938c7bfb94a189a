// The hub utilities on inventory files in a temporary root: field reads and
// writes, the reconciliation of the hub records with the file, tables shared
// and freed through the pool, and readers that hold a table while another
// thread rewrites the file and reconciles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/chassis.h"
#include "hub/hubutil.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Runs the hub code against real files in a temporary root and checks what the records and the
// pool hold afterwards. A test writes fields with put, calls check to reconcile the records with
// the file, and then looks at table pointers, holder counts and the pool size. The inventory file
// is not part of the set-up, so a test creates it with hubInventoryCreate before its first put.
// Tear-down empties the records and expects an empty pool, which makes each test a leak check as
// well.
class HubRoot : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok());
        // The definitions are copied into the root because the pool loads card tables by a path
        // under /bin/Zelv/def.
        for (const auto& e : fs::directory_iterator(std::string(ZELV_SOURCE_DIR) + "/sim/def"))
            if (e.path().extension() == ".xml")
                fs::copy_file(e.path(), dir + "/bin/Zelv/def/" + e.path().filename().string());
        hubRecordsInit(records);
    }
    void TearDown() override {
        // Field 0 gives back the hub table and 1 to kHubSlots the card tables. Type 255 on a place
        // without a table returns 0 and changes nothing, so untouched records need no special
        // case. A holding that a test took and kept would leave its entry in the pool and fail the
        // check below.
        for (int h = 1; h <= kHubRecords; h++)
            for (int s = 0; s <= kHubSlots; s++)
                vrn_update_VornAttrUI(h, s, 255, records, kHubDefPath);
        EXPECT_EQ(hubPoolSize(), 0) << "every table freed with its last holder";
    }
    std::string file() { return dir + kHubInventoryPath; }
    void put(int hub, int field, const char* text) {
        char buf[kHubNameWidth + 1];
        // Cuts the text to the name width, so the tests of overlong names call
        // ut_SetGetInfoByHubSlot directly instead.
        std::snprintf(buf, sizeof buf, "%s", text);
        ASSERT_EQ(ut_SetGetInfoByHubSlot(hub, field, buf, 1), 0) << text;
    }
    std::string get(int hub, int field) {
        char buf[kHubNameWidth + 1] = {};
        if (ut_SetGetInfoByHubSlot(hub, field, buf, 0) != 0) return "<fail>";
        return buf;
    }
    // Passes the real update function as the callback, so a changed field goes all the way to the
    // pool.
    int check() { return ut_VornSanityCheck(records, kHubDefPath, vrn_update_VornAttrUI); }
    uint32_t count(XmlPoolEntry* e) { return e ? e->refcount : 0; }

    // Must stand before dir, which is initialised from it; members are built in the order of
    // declaration.
    testsupport::TempRoot root_{"hub-test", {"/tmp", "/bin/Zelv/def"}};
    const std::string dir = root_.dir();
    VornHubRecord records[kHubRecords];
};

// A hub-line card type with a definition file.
uint32_t hubCard(const char* model) {
    return chassis_map_name_to_type(model, 4);
}

TEST_F(HubRoot, FieldsAreWrittenInPlaceWithinTheirWidthAndReadBack) {
    EXPECT_EQ(ut_SetGetInfoByHubSlot(1, 0, (char*)"x", 0), -1) << "no file";
    ASSERT_EQ(hubInventoryCreate(), 0);
    struct stat st;
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(st.st_size, kHubInventoryLines * kHubInventoryLineSize);
    EXPECT_EQ(get(3, 0), "Empty");
    EXPECT_EQ(get(3, 10), "255");
    put(3, 0, "VORN");
    put(3, 4, "24");
    put(3, 5, "--");
    put(3, 10, "7");
    EXPECT_EQ(get(3, 0), "VORN");
    EXPECT_EQ(get(3, 4), "24");
    EXPECT_EQ(get(3, 5), "--");
    EXPECT_EQ(get(3, 10), "7");
    EXPECT_EQ(get(2, 0), "Empty");
    EXPECT_EQ(get(4, 1), "255");
    std::ifstream in(file());
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Hub 3's line starts at byte 2 * 57 = 114. Texts are right-aligned, the name in 16 columns
    // and each slot in 4, and the newline is the 57th byte, so the untouched slots still read 255.
    EXPECT_EQ(all.substr(2 * 57, 57), "            VORN 255 255 255  24  -- 255 255 255 255   7\n");

    // Wider than the field: refused, the line unchanged.
    char wide[] = "12345";
    // Five characters against a slot width of 4; the name below has 17 against 16.
    EXPECT_EQ(ut_SetGetInfoByHubSlot(3, 2, wide, 1), -1);
    char longName[] = "ABCDEFGHIJKLMNOPQ";
    EXPECT_EQ(ut_SetGetInfoByHubSlot(3, 0, longName, 1), -1);
    for (auto [hub, field] : {std::pair{0, 0}, {9, 0}, {1, 11}, {1, -1}})
        EXPECT_EQ(ut_SetGetInfoByHubSlot(hub, field, wide, 0), -1) << hub << " " << field;
    EXPECT_EQ(ut_SetGetInfoByHubSlot(1, 0, nullptr, 0), -1);

    // A link in its place is not followed.
    fs::rename(file(), dir + "/tmp/real");
    fs::create_symlink(dir + "/tmp/real", file());
    EXPECT_EQ(ut_SetGetInfoByHubSlot(3, 2, wide, 1), -1);
    // Recreated whole over the link.
    ASSERT_EQ(hubInventoryCreate(), 0);
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(get(3, 0), "Empty");
}

TEST_F(HubRoot, HubTableIsLoadedOnceAndShared) {
    EXPECT_EQ(check(), -1) << "no inventory file";
    ASSERT_EQ(hubInventoryCreate(), 0);
    ASSERT_EQ(check(), 0);
    // Hubs that are all named Empty ask for type 255, so reconciling a fresh file loads nothing.
    EXPECT_EQ(hubPoolSize(), 0);
    EXPECT_STREQ(records[2].name, "Empty");

    put(3, 0, "VORN");
    ASSERT_EQ(check(), 0);
    ASSERT_NE(records[2].hubTable, nullptr);
    EXPECT_GT(records[2].hubTable->table->count, 0);
    EXPECT_EQ(records[2].type, kHubTypePresent);
    put(5, 0, "VORN");
    ASSERT_EQ(check(), 0);
    // The second hub finds the table of hub 3 and raises its count from 1 to 2 instead of loading
    // again.
    EXPECT_EQ(records[4].hubTable, records[2].hubTable);
    EXPECT_EQ(count(records[2].hubTable), 2u);
    EXPECT_EQ(hubPoolSize(), 1);
    put(3, 0, "Empty");
    ASSERT_EQ(check(), 0);
    EXPECT_EQ(records[2].hubTable, nullptr);
    // Hub 3 gave back one of the two holdings, so the table lives on for hub 5 alone.
    EXPECT_EQ(count(records[4].hubTable), 1u);
}

TEST_F(HubRoot, SlotTablesAreSharedCoveredAndReleased) {
    ASSERT_EQ(hubInventoryCreate(), 0);
    const uint32_t amp = hubCard("VA-EDFA17"), pin = hubCard("VR-PIN");
    put(1, 0, "VORN");
    put(1, 2, std::to_string(amp).c_str());
    put(2, 0, "VORN");
    put(2, 7, std::to_string(amp).c_str());
    // A wide card in slot 4 covering 5 and 6.
    put(1, 4, std::to_string(pin).c_str());
    put(1, 5, "--");
    put(1, 6, "--");
    ASSERT_EQ(check(), 0);
    // Indexes are one below the slot numbers: h1[1] is slot 2, h1[3] the wide card in slot 4, and
    // records[1].slot[6] slot 7 of hub 2.
    VornHubSlotUi* h1 = records[0].slot;
    ASSERT_NE(h1[1].table, nullptr);
    EXPECT_EQ(records[1].slot[6].table, h1[1].table);
    EXPECT_EQ(count(h1[1].table), 2u);
    EXPECT_EQ(h1[3].present, 1u);
    ASSERT_NE(h1[3].table, nullptr);
    // Slots 5 and 6 take the wide card's type, but present stays 0 and no table is held, so they
    // add nothing to its count.
    for (int k : {4, 5}) {
        EXPECT_EQ(h1[k].cardType, pin) << k;
        EXPECT_EQ(h1[k].present, 0u) << k;
        EXPECT_EQ(h1[k].table, nullptr) << k;
    }
    // A card of the wide card's type elsewhere shares slot 4's table, never
    // a covered slot's none.
    put(2, 1, std::to_string(pin).c_str());
    ASSERT_EQ(check(), 0);
    EXPECT_EQ(records[1].slot[0].table, h1[3].table);

    // One card removed: the other keeps the shared table.
    put(1, 2, "255");
    ASSERT_EQ(check(), 0);
    EXPECT_EQ(h1[1].table, nullptr);
    EXPECT_EQ(h1[1].present, 0u);
    // The count falls from 2 to 1, and the holder left is slot 7 of hub 2.
    EXPECT_EQ(count(records[1].slot[6].table), 1u);

    // A card replaced directly by another type gives its table back first.
    put(2, 7, std::to_string(pin).c_str());
    ASSERT_EQ(check(), 0);
    EXPECT_EQ(records[1].slot[6].table, h1[3].table);
    // The three holders are slot 4 of hub 1 and slots 1 and 7 of hub 2. Slot 7 was the last holder
    // of the other card's table, so that one was freed on the way.
    EXPECT_EQ(count(h1[3].table), 3u);
    EXPECT_EQ(hubPoolSize(), 2) << "the hub table and the one card table";
}

TEST_F(HubRoot, ListingsOfModelsAndHelp) {
    testing::internal::CaptureStdout();
    ut_doModuleSupport(4);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tVA-EDFA17\n"), std::string::npos);
    EXPECT_EQ(out.find("VA-EDFA17D"), std::string::npos) << "variants left out";
    EXPECT_EQ(out.find("Unknown"), std::string::npos);
    EXPECT_EQ(out.find("OR-PIN"), std::string::npos);

    AttrCliTable t{};
    // Seven labels, L0 to L6, with the last one hidden: the six that remain fill two lines of the
    // menu.
    for (int i = 0; i < 7; i++) std::snprintf(t.attr[i].baseLabel, 32, "L%d", i);
    t.attr[0].help = "help of L0";
    t.attr[6].hidden = 1;
    t.count = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ut_printMenuHelp(&t, 0), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_EQ(out.find("L6"), std::string::npos);
    testing::internal::CaptureStdout();
    // The lower-case l0 finds L0, so the match ignores case.
    EXPECT_EQ(ut_printMenuHelpWithMatch(&t, "l0"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "L0:\nhelp of L0\n");
    EXPECT_EQ(ut_printMenuHelpWithMatch(&t, "nothing"), -1);
    EXPECT_EQ(ut_printMenuHelp(nullptr, 0), -1);
}

// One thread rewrites the inventory, two reconcile, two read tables through
// references of their own: no table is freed under a reader, and at the end
// the pool holds exactly what the records hold.
TEST_F(HubRoot, ReadersKeepTheirTablesWhileTheFileIsRewrittenAndReconciled) {
    ASSERT_EQ(hubInventoryCreate(), 0);
    // The texts mix two card types with an empty and a covered slot, so tables are loaded, shared,
    // replaced and dropped in changing order.
    const std::string types[] = {std::to_string(hubCard("VA-EDFA17")),
                                 std::to_string(hubCard("VR-PIN")), "255", "--"};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // A fixed seed gives the same sequence of writes on each run; only the interleaving of the
        // threads varies.
        unsigned seed = 1;
        for (int i = 0; i < 3000; i++) {
            char buf[kHubNameWidth + 1];
            // Hubs 1 to 3 and fields 0 to 5 keep the range small, so the threads often meet on the
            // same tables. The readers below walk the same range.
            int hub = 1 + int(rand_r(&seed) % 3);
            int field = int(rand_r(&seed) % 6);
            if (field == 0)
                std::snprintf(buf, sizeof buf, "%s", rand_r(&seed) % 2 ? "VORN" : "Empty");
            else
                std::snprintf(buf, sizeof buf, "%s", types[rand_r(&seed) % 4].c_str());
            ut_SetGetInfoByHubSlot(hub, field, buf, 1);
        }
        // Ends the loops of the other four threads once the last write is done.
        stop = true;
    });
    std::vector<std::thread> others;
    for (int i = 0; i < 2; i++)
        others.emplace_back([&] {
            while (!stop) check();
        });
    for (int i = 0; i < 2; i++)
        others.emplace_back([&] {
            long rows = 0;
            while (!stop) {
                for (int h = 1; h <= 3; h++)
                    for (int s = 0; s <= 5; s++)
                        if (XmlPoolEntry* e = hubTableAcquire(records, h, s)) {
                            // The rows are read without the mutex. The holding taken by
                            // hubTableAcquire alone keeps the table alive if a reconciling thread
                            // drops it from the record meanwhile.
                            for (int r = 0; r < e->table->count; r++)
                                rows += e->table->attr[r].baseCode;
                            hubTableRelease(e);
                        }
            }
            EXPECT_GE(rows, 0);
        });
    writer.join();
    for (auto& t : others) t.join();
    // The last writes may have come after the last reconciliation, so one more pass brings the
    // records in line with the final file.
    ASSERT_EQ(check(), 0);
    // Every pool entry's count is the number of records holding it.
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    int entries = 0;
    for (XmlPoolEntry* e = xml_pool; e; e = e->next) {
        // Each comparison adds 1 when a hub or slot points at this entry. A holding that a reader
        // failed to return would leave refcount above this sum.
        uint32_t holders = 0;
        for (const VornHubRecord& r : records) {
            holders += r.hubTable == e;
            for (const VornHubSlotUi& s : r.slot) holders += s.table == e;
        }
        EXPECT_EQ(e->refcount, holders);
        entries++;
    }
    // At most the hub table and one table for each of the two card types; a fourth entry would
    // mean that a table was loaded twice.
    EXPECT_LE(entries, 3);
}

}  // namespace
