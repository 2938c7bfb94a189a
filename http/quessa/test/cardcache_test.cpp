// The card value cache reader against the line-card daemon's cache code:
// every label of the reader's table is stored by the daemon's map and read
// back; freshness on the fake clock; storing and renewing. Each test runs
// in an IPC namespace of its own, so the fixed segment key is private.
#include "cardcache.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <string>

#include "httpd.h"
#include "lc.h"
#include "msg/shmslot.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr int kSlots = 4;

// Value-initialising clears every other field, and help is pointed at an empty string so that it
// isn't null. numIndex is the number of values in the attribute's text, one unless a test asks for
// more.
AttrCli attr(const char* label, int32_t numIndex = 1) {
    AttrCli a{};
    std::snprintf(a.baseLabel, sizeof a.baseLabel, "%s", label);
    a.numIndex = numIndex;
    a.help = "";
    return a;
}

class CardCache : public ::testing::Test {
   protected:
    // The order matters: the namespace comes first so that the segment is created inside it, and
    // the reader is reset before the segment exists so that it holds no attachment from an earlier
    // test.
    void SetUp() override {
        // unshare needs a privilege that not every build machine grants, so the tests are skipped
        // there rather than failed.
        if (::unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no IPC namespace";
        plat::FakeClock::install(1000000);  // uptime 1000 s
        max_num_slots = kSlots;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(tables, 0, sizeof tables);
        // The reader finds a slot's attributes through this global pointer; slot 1 uses tables[0].
        arrAttrCli = tables;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        http_shmReset();
        int err = 0;
        // Slots count from 1 and index the segment directly, so one record more than the number of
        // slots is needed.
        seg = static_cast<BoardInfo*>(shm_server_init((kSlots + 1) * sizeof(BoardInfo), &err));
        ASSERT_NE(seg, nullptr) << err;
        // The very first read only attaches.
        AttrCli model = attr("ModelName");
        char buf[64];
        std::strcpy(seg[1].ModelName, "OA-EDFA17");
        // The value is already in the segment, yet this call fails. Doing it here means each test
        // body starts with an attached reader and can expect its first read to succeed.
        EXPECT_EQ(get_shm_value(&model, 1, buf, sizeof buf), -1);
        EXPECT_EQ(get_shm_value(&model, 1, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "OA-EDFA17");
    }
    void TearDown() override {
        http_shmReset();
        // seg is still null if SetUp ended before the segment was made.
        if (seg) ::shmdt(seg);
        // Size 0 without a create flag only looks up an existing segment. The id is needed because
        // marking a segment for removal works by id, not by address.
        int id = ::shmget(kSlotShmKey, 0, 0);
        if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
        plat::FakeClock::uninstall();
    }
    // Stores text with a stamp where the line-card daemon keeps the opcode.
    long store(int slot, uint32_t opcode, const char* text, uint32_t stamp) {
        BoardInfo& rec = seg[slot];
        // The daemon's map looks at the card type in the record while the reader goes by
        // http_sysinfo. Copying it first makes both choose the same field. http_sysinfo counts
        // slots from 0, the segment from 1.
        setBe32(rec.CardType, be32(http_sysinfo.slot[slot - 1].cardType));
        AttrCache* e = lcCacheEntry(opcode, &rec);
        if (!e) return -1;
        plat::copyText(e->text, sizeof e->text, text);
        setBe32(e->stamp, stamp);
        // The distance from the start of the slot's record, so it can be compared directly with
        // the offsets in kRows.
        return long(reinterpret_cast<unsigned char*>(e) - reinterpret_cast<unsigned char*>(&rec));
    }
    std::string read(const char* label, int slot, int* rc) {
        AttrCli a = attr(label);
        // The marker text shows whether a failed read really clears the buffer: an expected ""
        // would come back as "junk" if it were left alone.
        char buf[64] = "junk";
        *rc = get_shm_value(&a, slot, buf, sizeof buf);
        return buf;
    }
    BoardInfo* seg = nullptr;
    // One table per slot, cleared in SetUp. A test that stores or touches values must first fill
    // in the rows it needs.
    AttrCliTable tables[kSlots];
};

// Links a reader label to the daemon's command code and to the place both must agree on. Labels
// may share a code: Gain and GainOffset both use 15 and the field at 1284.
struct Row {
    const char* label;
    uint32_t opcode;
    long offset;  // -1: no field
};

// The table of the reader with the offsets of its fields in a slot's area.
const Row kRows[] = {
    {"ModuleTemp", 9, 1196},
    {"LaserTemp", 2, 52},
    {"LaserPowerMw", 10, 140},
    {"LaserPowerDbm", 11, 228},
    {"OpticalPowerDbm", 11, 228},
    {"LaserRf", 12, 316},
    {"LaserBias", 33, 1900},
    {"GainOffset", 15, 1284},
    {"Gain", 15, 1284},
    {"GainControl", 16, 1108},
    {"PumpPower", 13, 404},
    {"PumpOutPower", 14, 492},
    {"OPinPower", 17, 668},
    {"OPoutPower", 18, 756},
    {"3V3Power", 40, 1020},
    {"OMI", 43, 1372},
    {"GainReserve", 39, 1460},
    {"Attenuation", 44, 1548},
    {"FiberLength", 53, 2076},
    {"LaserTempAlarm", 20, 8},
    {"LaserPowerAlarm", 21, 96},
    {"OpticalPowerAlarm", 42, 184},
    {"LaserRfAlarm", 22, 272},
    {"PumpPowerAlarm", 23, 360},
    {"ModuleTempAlarm", 25, 1152},
    {"OPinPowerAlarm", 26, 624},
    {"OPoutPowerAlarm", 27, 712},
    {"OutputPowerAlarm", 24, 448},
    {"PumpOutPowerAlarm", 24, 448},
    {"GainAlarm", 35, 800},
    {"ShutoffAlarm", 31, 888},
    {"LockAlarm", 36, 1064},
    {"SwitchAlarm", 45, 1592},
    {"Switch", 47, 1636},
    {"Mode", 50, 1988},
    {"RFPower", 34, 580},
    {"RFPowerAlarm", 51, 536},
    {"ThresholddBm", 49, 1724},
    {"ThresholddBmV", 52, 932},
    {"GainSet", 56, 1812},
};

// The daemon's map writes and the page's reader reads, so a change of layout or opcode on one side
// alone fails here, with the label named by the trace.
TEST_F(CardCache, EveryCachedLabelReadsWhatTheLineCardDaemonStored) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.label);
        // The text is made from the offset, so a read from a different field would return a
        // different text.
        const std::string text = std::string("v") + std::to_string(r.offset);
        ASSERT_EQ(store(2, r.opcode, text.c_str(), 1000), r.offset);
        AttrCli a = attr(r.label);
        ShmField f;
        ASSERT_TRUE(http_shmValueLocate(&a, 2, &f));
        EXPECT_TRUE(f.cached);
        // A cache entry is 44 bytes, a 40-byte text and a 4-byte stamp. The entries stand in pairs
        // from byte 8, alarm first: ModuleTempAlarm is at 8 + 13 * 88 = 1152 and ModuleTemp 44
        // bytes later at 1196.
        EXPECT_EQ(f.size, 44u);
        // A slot's record is 2352 bytes, so ModuleTemp of slot 2 lies at 4704 + 1196 = 5900 from
        // the segment's start.
        EXPECT_EQ(long(f.offset), 2 * 2352 + r.offset);
        int rc;
        EXPECT_EQ(read(r.label, 2, &rc), text);
        EXPECT_EQ(rc, 0);
    }
    // Labels are compared without regard to case.
    int rc;
    EXPECT_EQ(read("moduletemp", 2, &rc), "v1196");

    // With every value stored, each label still reads its own command's.
    for (const Row& r : kRows) store(3, r.opcode, ("op" + std::to_string(r.opcode)).c_str(), 1000);
    // Reading starts only after all the values are stored, so two fields that overlapped would
    // show up as a wrong text. Labels with the same opcode expect the same text, such as "op15"
    // for Gain and GainOffset.
    for (const Row& r : kRows) EXPECT_EQ(read(r.label, 3, &rc), "op" + std::to_string(r.opcode));
}

TEST_F(CardCache, IdentityTextsHaveNoAgeAndEmptyTextsNoValue) {
    // The sizes are those of the fields in the record, and the loop uses them both to fill a field
    // to its last byte and to check the bound the reader reports.
    const struct {
        const char* label;
        char* field;
        size_t size;
    } ids[] = {{"ModelName", seg[3].ModelName, 20},
               {"HwVer", seg[3].HwVer, 20},
               {"SwVer", seg[3].SwVer, 20},
               {"SerialNum", seg[3].SerialNum, 20},
               {"Wavelength", seg[3].Wavelength, 36}};
    for (const auto& id : ids) {
        SCOPED_TRACE(id.label);
        int rc;
        // The zeroed field counts as no value, so the read gives an empty text and -1.
        EXPECT_EQ(read(id.label, 3, &rc), "");
        EXPECT_EQ(rc, -1);
        // A field filled to its end is still read with its bound.
        std::memset(id.field, 'x', id.size);
        // An hour is far beyond the 60 seconds a cached value stays fresh, so the 0 expected below
        // shows that these texts carry no age.
        plat::FakeClock::advanceMs(3600 * 1000);
        // No terminator ends this text, so a reader without the bound would run on into the bytes
        // after the field.
        EXPECT_EQ(read(id.label, 3, &rc), std::string(id.size, 'x'));
        EXPECT_EQ(rc, 0);
        AttrCli a = attr(id.label);
        ShmField f;
        ASSERT_TRUE(http_shmValueLocate(&a, 3, &f));
        EXPECT_FALSE(f.cached);
        EXPECT_EQ(f.size, id.size);
    }
}

TEST_F(CardCache, SixtySecondsFreshSixtyOneStaleWithTheTextKept) {
    store(1, 9, "41.5", 1000);
    int rc;
    // The clock now stands at 1060 against a stamp of 1000, an age of exactly 60 seconds, which
    // still counts as fresh.
    plat::FakeClock::advanceMs(60 * 1000);
    EXPECT_EQ(read("ModuleTemp", 1, &rc), "41.5");
    EXPECT_EQ(rc, 0);
    plat::FakeClock::advanceMs(1000);
    // At an age of 61 the result turns to -1, but the old text is still delivered, so a caller may
    // show it while it asks for a new one.
    EXPECT_EQ(read("ModuleTemp", 1, &rc), "41.5");
    EXPECT_EQ(rc, -1);
    // A 40-character text without terminator is cut at its field.
    std::memset(seg[1].pair[13].value.text, '7', 40);
    // The stamp is set to the current 1061 so that age plays no part in the result. pair[13].value
    // is the ModuleTemp entry.
    setBe32(seg[1].pair[13].value.stamp, 1061);
    EXPECT_EQ(read("ModuleTemp", 1, &rc), std::string(40, '7'));
    EXPECT_EQ(rc, 0);
}

TEST_F(CardCache, GainPicksItsPairByTheCardTypeAndSomeLabelsHaveNoField) {
    // The same label leads to two places. Card type 22 uses pair 9, at 8 + 9 * 88 + 44 = 844,
    // while type 5 uses pair 14, at 1284. slot[0] is the entry of slot 1.
    setBe32(http_sysinfo.slot[0].cardType, 22);
    AttrCli gain = attr("GainOffset");
    ShmField f;
    ASSERT_TRUE(http_shmValueLocate(&gain, 1, &f));
    EXPECT_EQ(f.offset, 2352u + 844u);
    setBe32(http_sysinfo.slot[0].cardType, 5);
    ASSERT_TRUE(http_shmValueLocate(&gain, 1, &f));
    EXPECT_EQ(f.offset, 2352u + 1284u);
    // These have no field in a slot's record, so locating them fails and reading them gives -1.
    for (const char* none : {"PowerAlarm", "FanAlarm", "SfpAlarm", "Hostname", ""}) {
        AttrCli a = attr(none);
        EXPECT_FALSE(http_shmValueLocate(&a, 1, &f)) << none;
        int rc;
        read(none, 1, &rc);
        EXPECT_EQ(rc, -1) << none;
    }
    AttrCli model = attr("ModelName");
    // Valid slots are 1 to 4 here; 0 and 5 are refused, though the label itself is a known one.
    EXPECT_FALSE(http_shmValueLocate(&model, 0, &f));
    EXPECT_FALSE(http_shmValueLocate(&model, kSlots + 1, &f));
    EXPECT_FALSE(http_shmValueLocate(nullptr, 1, &f));
}

TEST_F(CardCache, AStoredValueReplacesItsChannelOnlyOnTheHubChassis) {
    // Four values in one text, separated by spaces. The table index is 1 because the values belong
    // to slot 2.
    tables[1].attr[0] = attr("OPoutPower", 4);
    tables[1].count = 1;
    for (int32_t compat : {SYSTEM_COMPAT_VORN, SYSTEM_COMPAT_MORVESSA}) {
        SCOPED_TRACE(compat);
        system_compat = uint32_t(compat);
        store(2, 18, "1 2 3 4", 900);
        EXPECT_EQ(http_shmStoreValue("OPoutPower", 2, 2, "7"), 0);
        // On SYSTEM_COMPAT_VORN only the second of the four values changes. On the other chassis
        // the text stays as it was.
        EXPECT_STREQ(seg[2].pair[8].value.text,
                     compat == SYSTEM_COMPAT_VORN ? "1 7 3 4" : "1 2 3 4");
        // The stamp moves from 900 to the clock's 1000 on both chassis, even where the text was
        // not changed.
        EXPECT_EQ(be32(seg[2].pair[8].value.stamp), 1000u);
    }
    system_compat = SYSTEM_COMPAT_VORN;
    store(2, 18, "1 2 3 4", 900);
    // Channels count from 1. Channel 0 is accepted with result 0 but replaces nothing.
    EXPECT_EQ(http_shmStoreValue("OPoutPower", 2, 0, "7"), 0);
    EXPECT_STREQ(seg[2].pair[8].value.text, "1 2 3 4");
    // The label must match exactly; identity texts and unknown rows take no value.
    EXPECT_EQ(http_shmStoreValue("opoutpower", 2, 1, "7"), -1);
    // Slot 1's table has no rows, so the label isn't found there even though slot 2 has it.
    EXPECT_EQ(http_shmStoreValue("OPoutPower", 1, 1, "7"), -1);
    EXPECT_EQ(http_shmStoreValue(nullptr, 2, 1, "7"), -1);
    EXPECT_EQ(http_shmStoreValue("OPoutPower", 2, 1, nullptr), -1);
    // A hidden row is treated as absent: the same call succeeded above while the row was visible.
    tables[1].attr[0].hidden = 1;
    EXPECT_EQ(http_shmStoreValue("OPoutPower", 2, 1, "7"), -1);
}

TEST_F(CardCache, NothingIsStoredIntoAnUnattachedSegment) {
    tables[0].attr[0] = attr("ModuleTemp");
    tables[0].count = 1;
    // SetUp has already attached the reader, so it must be detached again. The row and the slot
    // are valid, which leaves the missing attachment as the reason for -1.
    http_shmReset();
    EXPECT_EQ(http_shmStoreValue("ModuleTemp", 1, 1, "5"), -1);
}

TEST_F(CardCache, TouchRenewsTheLocalCopyOnly) {
    tables[0].attr[0] = attr("ModuleTemp");
    tables[0].attr[1] = attr("ModelName");
    tables[0].count = 2;
    // At a clock of 1000 this value is 200 seconds old, well past the limit, so a renewed stamp
    // would be easy to tell from the old one.
    store(1, 9, "30", 800);
    EXPECT_EQ(http_shmTouchSlot(1), 0);
    EXPECT_EQ(be32(seg[1].pair[13].value.stamp), 800u);
    int rc;
    read("ModuleTemp", 1, &rc);
    EXPECT_EQ(rc, -1);  // the read takes the stamp from the segment again
    // ModelName is still in the table and has a field, but no stamp. With Hostname as the only
    // other row there is nothing to renew, so the result is -1.
    tables[0].attr[0] = attr("Hostname");
    EXPECT_EQ(http_shmTouchSlot(1), -1);
    EXPECT_EQ(http_shmTouchSlot(0), -1);
}

}  // namespace
