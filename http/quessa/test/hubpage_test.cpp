// The hub masks and hub pages on a hub inventory file in the test root,
// with the hub values answered by a table of the test in place of the
// server: stored masks, the add-on banner, absent hubs, covered and
// present hub slots, the hub-slot pages, an eight-hub carrier card, and
// the records rewritten while pages are written.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "device/chassis.h"
#include "hub/address.h"
#include "pagetest.h"
#include "pagewriters.h"

namespace {

namespace fs = std::filesystem;
using pagetest::page;

// The hub values of the test: (system word, label) to value, "Normal"
// for every other; and the chassis slots the reads carried.
std::mutex valuesMutex;
// The key holds the packed address word that hubAddressWord builds, not a hub number, so one map
// serves hubs and their slots alike. Page-writing threads ask for values at the same time, which
// is why access goes through valuesMutex.
std::map<std::pair<int, std::string>, std::string> hubValues;
std::vector<int> readSlots;

// Stands in for the hub value reader. The slot is recorded but plays no part in the lookup, so a
// request with a wrong carrier slot still gets its value and shows up in readSlots alone.
std::string fakeValue(const AttrCli* row, int slot, int system) {
    std::lock_guard<std::mutex> lock(valuesMutex);
    readSlots.push_back(slot);
    auto it = hubValues.find({system, row->baseLabel});
    // An unset label gives "Normal" with two trailing spaces, the form a formatted value has, so a
    // test sets just the labels it wants to stand out.
    return it == hubValues.end() ? "Normal  " : it->second;
}

// Hub slot 0 addresses the hub itself and 1 upwards its cards. A later call for the same position
// and label replaces the value, as the contents test does to move OPoutPower from 17.5 to 18.0.
void setValue(int hub, int hubSlot, const char* label, const char* value) {
    std::lock_guard<std::mutex> lock(valuesMutex);
    hubValues[{hubAddressWord(hub, hubSlot), label}] = value;
}

uint32_t hubCard(const char* model) {
    return chassis_map_name_to_type(model, kHubCardLine);
}

UserEntry admin() {
    UserEntry u{};
    std::strcpy(u.name, "someone");
    setBe32(u.permission, 7);
    return u;
}

// An empty name gives the folder itself, which SetUp uses to wipe and recreate it.
std::string vornFile(const std::string& name) {
    return http_productPath("slots/vorn/" + name);
}

// Starts each test from four chassis slots with a hub carrier in slot 2, no inventory file and no
// hub pages from earlier tests. The state it resets is global to the process, so a test that
// changes card types or max_num_slots need not put them back.
class HubPages : public ::testing::Test {
   protected:
    void SetUp() override {
        pagetest::installTemplates();
        http_initPageLocks();
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_ONDESSA;
        std::string none;
        http_setChassisIdentity(&none, &none);
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        // 255 is the type of an empty position, here for all eight slots. The array counts from 0,
        // so the carrier stored next at index 1 sits in chassis slot 2.
        for (int s = 1; s <= 8; s++) setBe32(http_sysinfo.slot[s - 1].cardType, 255);
        setBe32(http_sysinfo.slot[1].cardType, kCardTypeHubProxy);
        std::memset(tables, 0, sizeof tables);
        arrAttrCli = tables;
        arrCommonAttrCli = AttrCliTable{};
        const fs::path def = plat::rootPath(kHttpDefDir);
        fs::create_directories(def);
        fs::create_directories(plat::rootPath("/tmp"));
        for (const auto& e : fs::directory_iterator(std::string(ZELV_SOURCE_DIR) + "/sim/def"))
            if (e.path().extension() == ".xml")
                fs::copy_file(e.path(), def / e.path().filename(),
                              fs::copy_options::overwrite_existing);
        fs::remove_all(plat::rootPath(vornFile("")));
        fs::create_directories(plat::rootPath(vornFile("")));
        {
            std::lock_guard<std::mutex> lock(valuesMutex);
            hubValues.clear();
            readSlots.clear();
        }
        http_setHubValueReader(fakeValue);
        fs::remove(plat::rootPath(kHubInventoryPath));
        http_vorn_init();
    }
    void TearDown() override {
        // Setting the hub itself (slot 0) and its ten slots to 255 releases the attribute tables
        // they hold. Without this the pool check below would fail and tables would carry over into
        // the next test.
        for (int h = 1; h <= kHubRecords; h++)
            for (int s = 0; s <= kHubSlots; s++)
                vrn_update_VornAttrUI(h, s, 255, vorn_ui, kHubDefPath);
        EXPECT_EQ(hubPoolSize(), 0) << "every table freed with its last holder";
        http_setHubValueReader(nullptr);
        fs::remove(plat::rootPath(kHubInventoryPath));
    }
    // Field 0 is the hub's name and fields 1 to 10 its slots. Text longer than kHubNameWidth is
    // cut to fit. The ASSERT ends this helper alone, so a failed write is reported but the calling
    // test runs on.
    void put(int hub, int field, const char* text) {
        char buf[kHubNameWidth + 1];
        std::snprintf(buf, sizeof buf, "%s", text);
        ASSERT_EQ(ut_SetGetInfoByHubSlot(hub, field, buf, 1), 0) << text;
    }
    void putType(int hub, int field, uint32_t type) {
        put(hub, field, std::to_string(type).c_str());
    }
    // Hub 2: VA-EDFA17 in slot 1, VR-PIN in slot 3, a two-slot VA-EDFA17D
    // in slots 4 and 5.
    void hubOfThree() {
        ASSERT_EQ(hubInventoryCreate(), 0);
        put(2, 0, "VORN-A");
        putType(2, 1, hubCard("VA-EDFA17"));
        putType(2, 3, hubCard("VR-PIN"));
        putType(2, 4, hubCard("VA-EDFA17D"));
        // The second half of a two-slot card is marked "--" instead of getting a type. Slot 5 then
        // shows the card's model but has no link, pages or alarm table of its own.
        put(2, 5, "--");
        ASSERT_EQ(http_vornSanityCheck(), 0);
    }
    // Writes a hub's add-on banner to a page of its own and returns the text. http_endPage has to
    // come before the read, since a page appears under its name only once ended.
    std::string addon(int hub) {
        HttpPage p;
        p.outPath = vornFile("addon.html");
        const int fd = http_prepPage(p);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(http_genVORNLink(fd, hub), 0);
        http_endPage(fd);
        return page(p.outPath);
    }
    AttrCliTable tables[8];
};

// Alarm masks use 1 for Minor and 2 for Major. The stored mask of hub slot k combines the hub's
// own alarm with those of slots 1 to k, so it can gain bits but not lose them as k rises.
TEST_F(HubPages, StoredMasksAccumulateUpToTheirHubSlot) {
    // No inventory file: every hub absent, every stored mask 0.
    for (int h = 1; h <= kHubRecords; h++) {
        EXPECT_EQ(http_hubView(h).type, 255u);
        for (int k = 1; k <= kHubSlots; k++) EXPECT_EQ(http_vornMask(h, k), 0);
    }
    for (int hub : {0, 9}) {
        EXPECT_EQ(http_getVornAlarm(2, hub), -1);
        EXPECT_EQ(http_evalVornAlarm(2, hub), -1);
    }
    EXPECT_EQ(http_evalVornAlarm(2, 2), 0) << "no hub table";

    hubOfThree();
    setValue(2, 0, "PowerAlarm", "[1] Normal  [2] Minor  ");
    setValue(2, 3, "OpticalPowerAlarm", "MajorLoLo  ");
    // Evaluating the chassis slot finds the hub through its carrier and stores the hub's masks on
    // the way: Minor from the hub (1) and MajorLoLo from slot 3 (2) give 3.
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 2), 3);
    // The hub's 1 is there from the start, slots 1 and 2 add nothing, slot 3 adds 2 to make 3, and
    // slots 4 to 10 carry that 3 along.
    const int32_t want[kHubSlots] = {1, 1, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int k = 1; k <= kHubSlots; k++) EXPECT_EQ(http_vornMask(2, k), want[k - 1]) << k;
    // The covered slot 5 and the empty ones have no table and add nothing.
    EXPECT_EQ(http_evalVornSlotAlarm(2, 2, 5), -1);
    EXPECT_EQ(http_evalVornSlotAlarm(2, 2, 2), -1);
    EXPECT_EQ(http_evalVornSlotAlarm(2, 2, 3), 2);
    EXPECT_EQ(http_evalVornSlotAlarm(2, 2, 11), -1);
    // A hub without stored masks (the hub chassis) stores nothing, reads -1.
    std::atomic<int32_t>* masks = vornAlarmState[1].exchange(nullptr);
    EXPECT_EQ(http_evalVornAlarm(2, 2), 3);
    EXPECT_EQ(http_vornMask(2, 3), -1);
    EXPECT_EQ(http_getVornAlarm(2, 2), 1) << "the hub's own alarm only";
    // vornAlarmState outlives the fixture, so the array must go back for later tests.
    vornAlarmState[1] = masks;
}

// The banner uses the stored masks and the hub's own alarm, and does not evaluate the cards. The
// fan's Minor therefore shows at once, while slot 1's Major appears only after http_evalVornAlarm
// has stored it.
TEST_F(HubPages, AddOnBannerIsMinorBeforeTheEvaluationAndMajorAfter) {
    hubOfThree();
    setValue(2, 0, "FanAlarm", "Minor  ");
    setValue(2, 1, "ModuleTempAlarm", "MAJOR  ");
    std::string a = addon(2);
    EXPECT_NE(a.find("<tr><td class=\"td_subject_minor_alarm\">VORN 2</td>"), std::string::npos)
        << a;
    EXPECT_NE(a.find("<input type=\"hidden\" name=\"source\" value=\"get-vorn-page\"/>"),
              std::string::npos);
    EXPECT_NE(a.find("<form id=\"VORN-A2\" name=\"VORN-A2\" action=\"/cgi-bin/http-server\""),
              std::string::npos);
    EXPECT_NE(a.find("value=\"VORN-A\" onclick="), std::string::npos);
    http_evalVornAlarm(2, 2);
    a = addon(2);
    EXPECT_NE(a.find("<tr><td class=\"td_subject_major_alarm\">VORN 2</td>"), std::string::npos);
    EXPECT_EQ(addon(1).find("<form"), std::string::npos) << "an absent hub has no button";
    EXPECT_NE(addon(1).find("<td class=\"td_small_font\">Empty</td></tr>"), std::string::npos);
    EXPECT_EQ(http_genVORNLink(-1, 2), -1);
    EXPECT_EQ(http_genVORNLink(1, 9), -1);
}

TEST_F(HubPages, AnAbsentHubShowsEmptyAndItsMasksReadZero) {
    ASSERT_EQ(hubInventoryCreate(), 0);
    max_num_slots = 4;
    // Every mask starts at 3, so the zeros checked after the page is written prove that writing an
    // absent hub's page clears them.
    for (int k = 1; k <= kHubSlots; k++) http_setVornMask(3, k, 3);
    UserEntry u = admin();
    ASSERT_EQ(http_genVORNPage(&http_sysinfo, 3, &u), 0);
    const std::string c = page(http_vornWorkPage(3));
    const std::string end = "\t</table>\n\t<!-- END VORN INFO -->\n";
    // The Empty banner is expected twice in a row, each with its own table end, and then the page
    // closes with no information block or slot list.
    EXPECT_NE(
        c.find("<td class=\"td_banner\">VORN 3&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n" + end +
               "\t\t<tr><td class=\"td_banner\">VORN 3&nbsp;&nbsp;|&nbsp;&nbsp;Empty"
               "</td></tr>\n" +
               end + "</body>\n</html>\n"),
        std::string::npos)
        << c;
    for (int k = 1; k <= kHubSlots; k++) EXPECT_EQ(http_vornMask(3, k), 0);
    const std::string frame = page(vornFile("vorn3.html"));
    EXPECT_NE(frame.find("<body id=\"vorn\" "), std::string::npos) << frame;
    EXPECT_NE(frame.find("\t\t<input type=\"hidden\" name=\"vorn-id\" value=\"3\"/>\n\t</form>\n\n"
                         "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
                         "src=\"/product/slots/vorn/vorn3-contents.html\" >\n\t</iframe>\n"),
              std::string::npos);
    // Bad numbers and a hub above the chassis' slots write nothing.
    EXPECT_EQ(http_genVORNPage(&http_sysinfo, 5, &u), -1);
    EXPECT_EQ(http_genVORNPage(nullptr, 1, &u), -1);
    EXPECT_EQ(http_genVORNiFramePage(&http_sysinfo, 0, &u), -1);
    // Without the inventory file the contents writers write nothing.
    fs::remove(plat::rootPath(kHubInventoryPath));
    fs::remove(plat::rootPath(http_vornWorkPage(3)));
    EXPECT_EQ(http_genVORNiFramePage(&http_sysinfo, 3, &u), -1);
    EXPECT_EQ(page(http_vornWorkPage(3)), "<none>");
    EXPECT_EQ(http_genVORNSlotiFramePage(3, 3, 1, &u), -1);
}

TEST_F(HubPages, HubContentsListsItsSlotsAndWritesTheHubSlotPagesOnce) {
    hubOfThree();
    setValue(2, 0, "SwVer", "1.2<b>  ");
    setValue(2, 3, "OpticalPowerAlarm", "MajorLoLo  ");
    setValue(2, 1, "OPoutPower", "17.5  ");
    UserEntry u = admin();
    ASSERT_EQ(http_genVORNiFramePage(&http_sysinfo, 2, &u), 0);
    const std::string c = page(http_vornWorkPage(2));
    EXPECT_NE(c.find("<tr><td class=\"td_banner\">VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;VORN-A</td></tr>"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("\t\t\t<div class=\"rTableSubject\">SwVer</div><div class=\"rTableCell\">"
                     "<pre>1.2&lt;b&gt;  </pre></div>\n"),
              std::string::npos);
    // The hub's presence row is hidden: neither a hub nor the gateway answers it.
    EXPECT_EQ(c.find("\t\t<div class=\"rTableSubject\">CardPresence</div>"), std::string::npos);
    EXPECT_NE(c.find("<div class=\"rTableSubject\">PowerAlarm</div><div class=\"rTableCell\">"),
              std::string::npos);
    // Expected text per hub slot: a present card is a link, with the major class on slot 3 for its
    // alarm, while an empty slot and the covered slot 5 are plain text. The row for slot 10 also
    // runs on to the end of the page, which shows that nothing follows it.
    struct Row {
        int k;
        const char* text;
    } rows[] = {
        {1,
         "\t\t\t<div class=\"rTableSubject\">Slot 1:</div>\n\t\t\t<div class=\"rTableCell\"><a "
         "target=\"_parent\" href=\"/product/slots/vorn/vorn2slot1.html\" ><pre>VA-EDFA17</pre>"
         "</a></div>\n"},
        {2,
         "<div class=\"rTableSubject\">Slot 2:</div>\n\t\t\t<div class=\"rTableCell\"><pre>"
         "Empty</pre></div>\n"},
        {3,
         "<div class=\"rTableSubject_major_alarm\">Slot 3:</div>\n\t\t\t<div "
         "class=\"rTableCell\"><a target=\"_parent\" "
         "href=\"/product/slots/vorn/vorn2slot3.html\" ><pre>VR-PIN</pre></a></div>\n"},
        {5,
         "<div class=\"rTableSubject\">Slot 5:</div>\n\t\t\t<div class=\"rTableCell\"><pre>"
         "VA-EDFA17D</pre></div>\n"},
        {10,
         "<div class=\"rTableSubject\">Slot 10:</div>\n\t\t\t<div class=\"rTableCell\"><pre>"
         "Empty</pre></div>\n\t\t</div>\n\t</div>\n\t<!-- slot -->\n</body>\n</html>\n"},
    };
    for (const Row& r : rows) EXPECT_NE(c.find(r.text), std::string::npos) << r.k;
    // Present cards got both hub-slot pages; covered and empty ones none.
    for (int k : {1, 3, 4}) {
        EXPECT_NE(page(vornFile("vorn2slot" + std::to_string(k) + ".html")), "<none>") << k;
        EXPECT_NE(page(vornFile("vorn2slot" + std::to_string(k) + "-contents.html")), "<none>");
    }
    for (int k : {2, 5, 10})
        EXPECT_EQ(page(vornFile("vorn2slot" + std::to_string(k) + ".html")), "<none>");
    const std::string slot1 = page(vornFile("vorn2slot1-contents.html"));
    EXPECT_NE(slot1.find("<tr><td class=\"td_banner\">VORN 2 SLOT 1&nbsp;&nbsp;|&nbsp;&nbsp;"
                         "VA-EDFA17</td></tr>"),
              std::string::npos);
    EXPECT_NE(slot1.find("<div class=\"rTableSubject\">OPoutPower</div><div class=\"rTableCell\">"
                         "<pre>17.5  </pre></div>"),
              std::string::npos)
        << slot1;
    EXPECT_NE(slot1.find("<div class=\"rTableSubject\">SwVer</div>"), std::string::npos)
        << "the hub table's information rows, read for the hub slot";
    EXPECT_NE(slot1.find("\t</div>\n\t<!-- isAlarm -->\n</body>\n</html>\n"), std::string::npos);

    // Next time only the contents pages are written; the frame pages stay.
    {
        // The markers tell the two cases apart: "kept" survives because an existing frame page is
        // left alone, "old" is replaced by newly written contents.
        std::ofstream(plat::rootPath(vornFile("vorn2slot1.html"))) << "kept";
        std::ofstream(plat::rootPath(vornFile("vorn2slot1-contents.html"))) << "old";
    }
    setValue(2, 1, "OPoutPower", "18.0  ");
    ASSERT_EQ(http_genVORNiFramePage(&http_sysinfo, 2, &u), 0);
    EXPECT_EQ(page(vornFile("vorn2slot1.html")), "kept");
    EXPECT_NE(page(vornFile("vorn2slot1-contents.html")).find("<pre>18.0  </pre>"),
              std::string::npos);

    // The card gone: its contents page shows Empty and its mask reads 0.
    http_evalVornAlarm(2, 2);
    // The evaluation above left mask 2 on slot 3 from its MajorLoLo, so the 0 checked last shows
    // that writing an Empty page resets it.
    putType(2, 3, 255);
    ASSERT_EQ(http_genVORNSlotiFramePage(2, 2, 3, &u), 0);
    EXPECT_NE(page(vornFile("vorn2slot3-contents.html"))
                  .find("VORN 2 SLOT 3&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n\t</table>\n\t"
                        "<!-- END VORN SLOT INFO -->\n</body>"),
              std::string::npos);
    EXPECT_EQ(http_vornMask(2, 3), 0);
}

TEST_F(HubPages, AHubTypeWithoutATableShowsAnEmptyInformationBlockOnly) {
    hubOfThree();
    fs::remove(plat::rootPath(std::string(kHttpDefDir) + "/Vorn.xml"));
    // Tables built from Vorn.xml are still held after the file is gone. Setting all positions of
    // hub 2 to 255 lets go of them, so the initialisation that follows has to do without the
    // definition.
    for (int s = 0; s <= kHubSlots; s++) vrn_update_VornAttrUI(2, s, 255, vorn_ui, kHubDefPath);
    http_vorn_init();
    UserEntry u = admin();
    ASSERT_EQ(http_genVORNiFramePage(&http_sysinfo, 2, &u), 0);
    const std::string c = page(http_vornWorkPage(2));
    EXPECT_NE(c.find("\t<!-- isInfo -->\n\t<div class=\"rTable\">\n\t</div>\n\t<!-- isInfo -->\n"
                     "</body>\n</html>\n"),
              std::string::npos)
        << c;
    EXPECT_EQ(http_evalVornAlarm(2, 2), 0);
}

TEST_F(HubPages, HubSlotPageOfTheHighestNumbers) {
    // Without an eight-hub carrier, pages are refused for hubs above max_num_slots, so it goes up
    // to 8 for hub 8.
    max_num_slots = 8;
    ASSERT_EQ(hubInventoryCreate(), 0);
    put(8, 0, "VORN-H");
    putType(8, 10, hubCard("VR-PIN"));
    ASSERT_EQ(http_vornSanityCheck(), 0);
    UserEntry u = admin();
    ASSERT_EQ(http_genVORNSlotPage(8, 8, 10, &u), 0);
    const std::string frame = page(vornFile("vorn8slot10.html"));
    const std::string line =
        "\t\t<input type=\"hidden\" name=\"vorn-slot-id\" "
        "value=\"slot8vorn8slot10\"/>\n\t</form>\n";
    // Slot 10 is the one hub slot with two digits, so this id has the greatest length an id can
    // reach, 16 characters, and the whole piece is 79. The size check guards the expected text
    // itself, not the page.
    EXPECT_EQ(line.size(), 79u);
    EXPECT_NE(frame.find("<body id=\"vorn-slot\" "), std::string::npos) << frame;
    EXPECT_NE(frame.find(line + "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
                                "src=\"/product/slots/vorn/vorn8slot10-contents.html\" >"),
              std::string::npos)
        << frame;
    EXPECT_NE(page(vornFile("vorn8slot10-contents.html")), "<none>");
    // Each set breaks one number and leaves the others valid: chassis slot 0 and 9, hub 9, then
    // hub slot 0 and 11.
    for (auto [slot, hub, k] : {std::tuple{0, 1, 1}, {9, 1, 1}, {1, 9, 1}, {1, 1, 0}, {1, 1, 11}})
        EXPECT_EQ(http_genVORNSlotPage(slot, hub, k, &u), -1);
}

TEST_F(HubPages, AnEightHubCarrierShowsHubOneWithItsOwnSlot) {
    // The carrier moves from slot 2 to slot 3, so hub number and chassis slot differ and a mix-up
    // of the two becomes visible.
    setBe32(http_sysinfo.slot[1].cardType, 255);
    setBe32(http_sysinfo.slot[2].cardType, kCardTypeHubProxy8);
    ASSERT_EQ(hubInventoryCreate(), 0);
    put(1, 0, "VORN-1");
    putType(1, 2, hubCard("VA-EDFA17"));
    ASSERT_EQ(http_vornSanityCheck(), 0);
    setValue(1, 2, "LaserTempAlarm", "Major  ");
    EXPECT_EQ(http_carrierHub(&http_sysinfo, 3), 1);
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 3), 2);
    EXPECT_EQ(http_vornMask(1, 2), 2);
    // The masks belong to hub 1; hub 3, which shares its number with the carrier's slot, must stay
    // at 0.
    EXPECT_EQ(http_vornMask(3, 2), 0);
    {
        std::lock_guard<std::mutex> lock(valuesMutex);
        for (int s : readSlots) EXPECT_EQ(s, 3) << "hub requests carry the carrier's slot";
    }
    UserEntry u = admin();
    ASSERT_EQ(http_genSlotiFramePage(&http_sysinfo, 3, &u), 0);
    const std::string c = page(http_slotWorkPage(3));
    EXPECT_NE(c.find("<td class=\"td_subject_major_alarm\">VORN 1</td>"), std::string::npos) << c;
    EXPECT_NE(c.find("name=\"vorn-id\" value=\"1\""), std::string::npos);
    const std::string hub = page(http_vornWorkPage(1));
    EXPECT_NE(hub.find("href=\"/product/slots/vorn/vorn1slot2.html\" ><pre>VA-EDFA17</pre>"),
              std::string::npos)
        << hub;
    EXPECT_NE(page(vornFile("vorn1slot2.html")).find("value=\"slot3vorn1slot2\""),
              std::string::npos);
}

// Behind an eight-hub card every hub is served, above the chassis' four
// slots too: hub 5's card alarms the carrier, and hub 5 has its banner and
// pages; an absent hub has its pages but no banner, hub 1 a banner always.
TEST_F(HubPages, AnEightHubCarrierServesEveryHub) {
    setBe32(http_sysinfo.slot[1].cardType, 255);
    setBe32(http_sysinfo.slot[2].cardType, kCardTypeHubProxy8);
    ASSERT_EQ(hubInventoryCreate(), 0);
    put(5, 0, "VORN-5");
    putType(5, 4, hubCard("VA-EDFA17"));
    ASSERT_EQ(http_vornSanityCheck(), 0);
    setValue(5, 4, "LaserTempAlarm", "Minor  ");
    EXPECT_EQ(http_evalSlotAlarm(&http_sysinfo, 3), 1);
    EXPECT_EQ(http_vornMask(5, 4), 1);
    UserEntry u = admin();
    ASSERT_EQ(http_genSlotiFramePage(&http_sysinfo, 3, &u), 0);
    const std::string c = page(http_slotWorkPage(3));
    // Hub 1 has no record here, so its banner is plain; hub 2 is just as absent but gets none.
    EXPECT_NE(c.find("<td class=\"td_subject\">VORN 1</td>"), std::string::npos) << c;
    EXPECT_NE(c.find("<td class=\"td_subject_minor_alarm\">VORN 5</td>"), std::string::npos);
    EXPECT_NE(c.find("name=\"vorn-id\" value=\"5\""), std::string::npos);
    EXPECT_EQ(c.find(">VORN 2<"), std::string::npos) << "an absent hub has no banner";
    EXPECT_NE(page(http_vornWorkPage(5)).find("href=\"/product/slots/vorn/vorn5slot4.html\""),
              std::string::npos);
    EXPECT_NE(page(vornFile("vorn5slot4.html")).find("value=\"slot3vorn5slot4\""),
              std::string::npos);
    EXPECT_NE(page(http_vornWorkPage(2)).find("VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;Empty"),
              std::string::npos);
    // Without the eight-hub card, hub 5 is above the chassis' slots again.
    setBe32(http_sysinfo.slot[2].cardType, 255);
    EXPECT_EQ(http_genVORNPage(&http_sysinfo, 5, &u), -1);
}

// One thread rewrites the inventory (hubs and cards coming, going and
// changing type) while others write hub pages and evaluate masks.
TEST_F(HubPages, RecordsRewrittenWhilePagesAreWritten) {
    hubOfThree();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const uint32_t types[] = {hubCard("VA-EDFA17"), hubCard("VR-PIN"), 255,
                                  hubCard("VA-EDFA17D")};
        for (int round = 0; round < 200; round++) {
            char name[kHubNameWidth + 1];
            std::snprintf(name, sizeof name, "%s", round % 3 == 0 ? "Empty" : "VORN-A");
            ut_SetGetInfoByHubSlot(2, 0, name, 1);
            char type[8];
            std::snprintf(type, sizeof type, "%u", types[round % 4]);
            // Slot and type cycle at different lengths (3 and 4), so the pairs repeat only after
            // 12 rounds and each type reaches each of the three slots. Round 5, for example, puts
            // types[1], VR-PIN, into slot 3.
            ut_SetGetInfoByHubSlot(2, 1 + round % 3, type, 1);
            http_vornSanityCheck();
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; t++)
        readers.emplace_back([&, t] {
            UserEntry u = admin();
            while (!stop) {
                if (t == 0)
                    http_genVORNiFramePage(&http_sysinfo, 2, &u);
                else
                    http_evalVornAlarm(2, 2), http_getVornAlarm(2, 2);
            }
        });
    writer.join();
    for (auto& r : readers) r.join();
    // Nothing of the last rewrite is lost: round 199 named the hub, 198
    // emptied slot 1 and 197 put the receiver into slot 3.
    UserEntry u = admin();
    // The page is written again after all threads have ended, as the page thread's last one may
    // predate the final rewrite.
    ASSERT_EQ(http_genVORNiFramePage(&http_sysinfo, 2, &u), 0);
    const std::string hub = page(vornFile("_vorn2-contents.html"));
    EXPECT_NE(hub.find("VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;VORN-A</td>"), std::string::npos) << hub;
    EXPECT_NE(hub.find("Slot 1:</div>\n\t\t\t<div class=\"rTableCell\"><pre>Empty</pre>"),
              std::string::npos)
        << hub;
    // 197 % 3 = 2 selects slot 3 and 197 % 4 = 1 selects VR-PIN; rounds 198 and 199 touch slots 1
    // and 2 and leave it.
    EXPECT_NE(hub.find("href=\"/product/slots/vorn/vorn2slot3.html\" ><pre>VR-PIN</pre>"),
              std::string::npos)
        << hub;
}

}  // namespace
