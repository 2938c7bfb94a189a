// The slot pages: an empty slot's contents page, a full one as an
// administrator and as a viewer, the frame page and its publishing.
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>

#include "pagetest.h"
#include "pagewriters.h"

namespace {

using pagetest::page;
using pagetest::row;
using pagetest::templateText;
using pagetest::user;

// Checks the slot page writers by comparing whole pages with text assembled here from the
// installed templates and the expected rows. The fixture builds four empty slots in the globals
// the writers read and a private segment that supplies the row values; fullCard then puts one card
// into slot 2. Tests go through contents, which runs the contents writer and reads back its work
// page, or call the frame and provision writers directly. banner, valueSections and provision each
// give the expected text of one part of a page, so a test states a page as the sum of the parts
// that must appear. Other tests cover the waiting on the slot's guard and the mark that makes a
// page due again.
class SlotPages : public ::testing::Test {
   protected:
    void SetUp() override {
        pagetest::installTemplates();
        http_initPageLocks();
        plat::FakeClock::install(1000000);
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::string none;
        http_setChassisIdentity(&none, &none);
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        // Slot numbers start at 1 and the array at 0, so slot 2 is slot[1]. The type is stored
        // big-endian and has to go through setBe32; 255 is the type the pages show as "Empty".
        for (int s = 1; s <= 4; s++) setBe32(http_sysinfo.slot[s - 1].cardType, 255);
        std::memset(tables, 0, sizeof tables);
        // The writers reach the rows through this global pointer, which refers to the fixture's
        // own member. Each test's SetUp points it at its new fixture before any page is written.
        arrAttrCli = tables;
        arrCommonAttrCli = AttrCliTable{};
        seg = pagetest::privateSegment(4);
        // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does,
        // so dropSegment is then given a null pointer.
        if (!seg) GTEST_SKIP() << "no IPC namespace";
    }
    void TearDown() override {
        pagetest::dropSegment(seg);
        plat::FakeClock::uninstall();
    }
    // MA-EDFA17 (type 5) in slot 2 with every kind of row, values fresh.
    void fullCard() {
        // Every other slot stays at 255, which lets a test use slot 2 as the full one and slot 3
        // as an empty one.
        setBe32(http_sysinfo.slot[1].cardType, 5);
        AttrCli model = row("ModelName", 30);
        model.isInfo = 1;
        AttrCli serial = row("SerialNum", 31);
        serial.isInfo = 1;
        AttrCli host = row("Hostname", 32);  // not an information row
        // The identity rows go into the common table, not into the slot's own. Their order here is
        // the order in the information section, and a later test picks model and serial by index 0
        // and 1.
        for (const AttrCli& a : {model, serial, host})
            arrCommonAttrCli.attr[arrCommonAttrCli.count++] = a;
        pagetest::cacheValue(seg, model, 2, "MA-EDFA17");
        // The angle brackets check the escaping: the page must show SN&lt;42&gt;, never the raw
        // text.
        pagetest::cacheValue(seg, serial, 2, "SN<42>");

        AttrCliTable& t = tables[1];
        AttrCli out = row("OPoutPower", 210, 1, "dBm");
        out.isStatus = 1;
        AttrCli temp = row("ModuleTemp", 211, 1, "C");
        temp.isStatus = 1;
        // A hidden row stays off the page even with its status flag set, so the expected status
        // section holds OPoutPower alone. The row still takes index 1 of the table, which puts
        // ModuleTempAlarm at index 2.
        temp.hidden = 1;
        AttrCli tempAlarm = row("ModuleTempAlarm", 212);
        tempAlarm.isAlarm = 1;
        // With 2 as the last argument the row has two channels. Its cached value "Normal
        // MajorHiHi" is split at the space and shown as "[1] Normal  [2] MajorHiHi", and the one
        // major channel is enough to give the subject the major alarm class.
        AttrCli outAlarm = row("OPoutPowerAlarm", 213, 2);
        outAlarm.isAlarm = 1;
        AttrCli mode = row("Mode", 214);
        mode.set = 1;
        mode.help = "Syntax: Mode on|off";
        // The third word selects the kind of input and the bracket holds its choices. Here on and
        // off become two radio buttons, and the cached value "on" decides which one is checked.
        std::strcpy(mode.http, "1 input radio -1 [NULL on|off]");
        AttrCli gain = row("GainSet", 215);
        gain.set = 1;
        // For a range the three numbers become min, max and step: 0|20|1 gives a slider from 0 to
        // 20 in steps of 1, beside a text box holding the same current value, 12.
        std::strcpy(gain.http, "1 input range -1 [NULL 0|20|1]");
        AttrCli text = row("Attenuation", 216);
        text.set = 1;
        // An input word that is neither radio nor range falls back to a plain text field. That
        // form does not carry the current value, so the cached "3<b>" appears nowhere in the
        // expected page.
        std::strcpy(text.http, "1 input slider -1 [NULL x]");
        for (const AttrCli& a : {out, temp, tempAlarm, outAlarm, mode, gain, text})
            t.attr[t.count++] = a;
        pagetest::cacheValue(seg, out, 2, "17.5");
        pagetest::cacheValue(seg, tempAlarm, 2, "Normal");
        pagetest::cacheValue(seg, outAlarm, 2, "Normal MajorHiHi");
        pagetest::cacheValue(seg, mode, 2, "on");
        pagetest::cacheValue(seg, gain, 2, "12");
        pagetest::cacheValue(seg, text, 2, "3<b>");
    }
    // Writes the contents page of a slot and returns the text of its work page, the file written
    // before any publishing. The result check is an EXPECT, so the page is read and compared even
    // when the writer returns something other than want.
    std::string contents(int slot, uint32_t perm, int want = 0) {
        UserEntry u = user(perm);
        EXPECT_EQ(http_genSlotiFramePage(&http_sysinfo, slot, &u), want);
        return page(http_slotWorkPage(slot));
    }
    AttrCliTable tables[4];
    BoardInfo* seg = nullptr;
};

// Expected start of every contents page, up to the end of the slot information block. The body is
// left open: the caller adds the sections and the closing tags.
std::string banner(int slot, const char* model) {
    return templateText("html-blank-header.txt") + "<body>\n" +
           "\t<!-- START SLOT INFO -->\n\t<table >\n\t\t<tr><td class=\"td_banner\">Slot " +
           std::to_string(slot) + "&nbsp;&nbsp;|&nbsp;&nbsp;" + model +
           "</td></tr>\n\t</table>\n\t<!-- END SLOT INFO -->\n";
}

TEST_F(SlotPages, AnEmptySlotShowsEmptyTwiceAndLosesItsRows) {
    // A count left over from an earlier card. Writing the page of the empty slot has to reset it
    // to 0, or the rows of the card before would still count as the slot's.
    tables[2].count = 3;
    // The empty-slot page writes a second banner row and closes the table again after the block
    // that banner already covers. This second row reads "Empty" whatever the type: for type 254
    // the first says "Unknown" and the second still "Empty".
    const std::string empty =
        "\t\t<tr><td class=\"td_banner\">Slot 3&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n"
        "\t</table>\n\t<!-- END SLOT INFO -->\n</body>\n</html>\n";
    EXPECT_EQ(contents(3, 14), banner(3, "Empty") + empty);
    EXPECT_EQ(tables[2].count, 0);
    setBe32(http_sysinfo.slot[2].cardType, 254);
    EXPECT_EQ(contents(3, 14), banner(3, "Unknown") + empty);
}

// Expected information, status and alarm sections for the values set by fullCard. A value is
// followed by two spaces, then by its unit if it has one, so 17.5 with dBm reads "17.5   (dBm)".
// Hostname is absent because it lacks the information flag, and ModuleTemp because it is hidden. A
// single-channel alarm shows its bare text, while one with two channels numbers each of them.
std::string valueSections() {
    return templateText("info-banner.txt") +
           "\t<!-- isInfo -->\n\t<div class=\"rTable\">\n"
           "\t\t<div class=\"rTableRow\">\n"
           "\t\t\t<div class=\"rTableSubject\">ModelName</div><div "
           "class=\"rSlotTableCell\"><pre>MA-EDFA17  "
           "</pre></div>\n\t\t</div>\n"
           "\t\t<div class=\"rTableRow\">\n"
           "\t\t\t<div class=\"rTableSubject\">SerialNum</div><div "
           "class=\"rSlotTableCell\"><pre>SN&lt;42&gt;  "
           "</pre></div>\n\t\t</div>\n"
           "\t</div>\n\t<!-- isInfo -->\n" +
           templateText("status-banner.txt") +
           "\t<!-- isStatus -->\n\t<div class=\"rTable\">\n"
           "\t\t<div class=\"rTableRow\">\n\t\t\t<div class=\"rTableSubject\">OPoutPower</div>\n"
           "\t\t\t<div class=\"rTableCell\" ><pre>17.5   (dBm)</pre></div>\n\t\t</div>\n"
           "\t</div>\n\t<!-- isStatus -->\n" +
           templateText("alarm-banner.txt") +
           "\t<!-- isAlarm -->\n\t<div class=\"rTable\">\n"
           "\t\t<div class=\"rTableRow\">\n\t\t\t<div "
           "class=\"rTableSubject\">ModuleTempAlarm</div>\n"
           "<div class=\"rTableCell\"><pre> Normal  </pre></div>\n\t\t</div>\n"
           "\t\t<div class=\"rTableRow\">\n"
           "\t\t\t<div class=\"rTableSubject_major_alarm\">OPoutPowerAlarm</div>\n"
           "\t\t\t<div class=\"rSlotTableCell\"><pre> [1] Normal  [2] MajorHiHi  </pre></div>\n"
           "\t\t</div>\n"
           "\t</div>\n\t<!-- isAlarm -->\n\n";
}

// Opening of a radio or range form for slot 2, up to the input cells. The label is both the form's
// name and the command sent back. With ifIndexCell the channel follows in a cell of its own, for
// example with the id td_indexListMode1.
std::string formHead(const char* label, bool ifIndexCell) {
    std::string s =
        std::string("\t\t<div class=\"rTableRow\">\n\t\t<form name=\"") + label +
        "\" action=\"/cgi-bin/http-server\" method=\"post\" target=\"iframe_contents\" >\n"
        "\t\t\t<div class=\"rTableCell\">\n"
        "\t\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"2\"/>\n"
        "\t\t\t\t<input type=\"hidden\" name=\"source\" value=\"slot-command\"/>\n"
        "\t\t\t\t<input type=\"hidden\" name=\"command-name\" value=\"" +
        label + "\"/>\n\t\t\t</div>\n";
    if (ifIndexCell)
        s += std::string(
                 "\t\t\t<div class=\"rTableCell\"><input type=\"hidden\" id=\"td_indexList") +
             label + "1\" name=\"ifIndex\" value=\"1\" /></div>\n";
    return s;
}

const std::string kSubmit =
    "\t\t\t<div class=\"rTableCell\"><input type=\"submit\" value=\"Submit\" name=\"Submit\" "
    "onclick=\"document.body.style.cursor='wait';return true;\" /></div>\n";

// Leaves the row open after the label, because a help cell may follow it: Mode has a help text and
// gets the question mark there, while the callers for GainSet and Attenuation close the row at
// once.
std::string subject(const char* label) {
    return std::string(
               "\t<div class=\"rTable\">\n\t\t<div class=\"rTableRow\">\n\t\t\t<div "
               "class=\"rTableSubject\">") +
           label + "</div>\n";
}

// Expected provisioning section, one block for each settable row in table order. The ids in the
// GainSet form join the row's code and the channel: 215 and 1 give amount2151 and cvalue2151, and
// the two inputs copy their values to each other by these names. Attenuation does not use
// formHead, since its form is indented differently and carries ifIndex as a hidden field before
// the command name.
std::string provision() {
    return templateText("provision-banner.txt") + "\t<!-- Provision -->\n" + subject("Mode") +
           "\t\t\t<div class=\"rTableCell\"><span  class=\"glyph_static\" title=\"Syntax: Mode "
           "on|off\">&#x2753;</span></div>\n\t\t</div>\n" +
           formHead("Mode", true) +
           "\t\t\t<div class=\"rTableCell\"><input type=\"radio\" name=\"cvalue\" value=\"on\" "
           "checked/><pre>on</pre></div>\n"
           "\t\t\t<div class=\"rTableCell\"><input type=\"radio\" name=\"cvalue\" value=\"off\"/>"
           "<pre>off</pre></div>\n" +
           kSubmit + "\t\t</form>\n\t\t</div>\n\t</div>\n" + subject("GainSet") + "\t\t</div>\n" +
           formHead("GainSet", true) +
           "\t\t\t<div class=\"rTableCell\"><input type=\"text\" id=\"amount2151\" "
           "name=\"amount2151\" "
           "size=\"5\" onchange=\"cvalue2151.value=amount2151.value\" value=\"12\" ></div>\n"
           "\t\t\t<div class=\"rTableCell\"><pre>0</pre></div>\n"
           "\t\t\t<div class=\"rTableCell\"><input type=\"range\" name=\"cvalue2151\" "
           "id=\"cvalue2151\" "
           "min=\"0\" max=\"20\" step=\"1\" oninput=\"amount2151.value=cvalue2151.value\" "
           "value=\"12\" "
           "/></div>\n"
           "\t\t\t<div class=\"rTableCell\"><pre>20</pre></div>\n" +
           kSubmit + "\t\t</form>\n\t\t</div>\n\t</div>\n" + subject("Attenuation") +
           "\t\t</div>\n" +
           "\t\t<div class=\"rTableRow\">\n"
           "\t\t\t<form name=\"Attenuation\" action=\"/cgi-bin/http-server\" method=\"post\" "
           "target=\"iframe_contents\" >\n"
           "\t\t\t<div class=\"rTableCell\">\n"
           "\t\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"2\"/>\n"
           "\t\t\t\t<input type=\"hidden\" name=\"source\" value=\"slot-command\"/>\n"
           "\t\t\t\t<input type=\"hidden\" name=\"ifIndex\" value=\"1\"/>\n"
           "\t\t\t\t<input type=\"hidden\" name=\"command-name\" value=\"Attenuation\"/></td>\n"
           "\t\t\t</div>\n"
           "\t\t\t<div class=\"rTableCell\">Attenuation</div>\n"
           "\t\t\t<div class=\"rTableCell\"><input type=\"text\" name=\"cvalue\" size=\"20\" "
           "maxlength=\"30\" /></div>\n" +
           kSubmit + "\t\t\t</form>\n\t\t</div>\n\t</div>\n";
}

TEST_F(SlotPages, AFullContentsPageAsAdministratorAndAsViewer) {
    fullCard();
    const std::string end = "</body>\n</html>\n";
    // Permissions 14 and 6 both get the provisioning forms; 4 gets the same values without them.
    EXPECT_EQ(contents(2, 14), banner(2, "MA-EDFA17") + valueSections() + provision() + end);
    EXPECT_EQ(contents(2, 6), banner(2, "MA-EDFA17") + valueSections() + provision() + end);
    EXPECT_EQ(contents(2, 4), banner(2, "MA-EDFA17") + valueSections() + end);
}

// The contents page takes one copy of the slot's entry under its guard:
// while the slot monitor holds it to put a card in, the page waits and then
// shows that card throughout (banner and sections).
TEST_F(SlotPages, AContentsPageWaitsWhileTheMonitorChangesTheEntry) {
    fullCard();
    // Undoes the type set by fullCard but keeps the rows and cached values. A writer that read the
    // entry before taking the guard would then show the "Empty" banner and fail the final
    // comparison.
    setBe32(http_sysinfo.slot[1].cardType, 255);  // not yet seen
    // Declared outside the locked block on purpose. The destructor of a future from std::async
    // waits for its task, so one destroyed while the lock is still held would never return.
    std::future<std::string> written;
    {
        std::unique_lock<std::shared_mutex> writing(slotTableGuard(2));
        written = std::async(std::launch::async, [this] { return contents(2, 4); });
        // The timeout shows the page is still unwritten while the lock is held. A thread that
        // starts late also times out, so a slow machine cannot make this line fail.
        EXPECT_EQ(written.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        setBe32(http_sysinfo.slot[1].cardType, 5);
    }
    // Must come after the block has released the lock, since get waits for a writer that needs the
    // guard.
    EXPECT_EQ(written.get(), banner(2, "MA-EDFA17") + valueSections() + "</body>\n</html>\n");
}

TEST_F(SlotPages, TheFramePagePublishesOnlyAWholeContentsPage) {
    fullCard();
    UserEntry admin = user(14);
    // One call writes both the frame page and the contents page that its iframe loads. ASSERT is
    // used because the rest of the test compares against this first published page.
    ASSERT_EQ(http_genSlotPage(&http_sysinfo, 2, &admin), 0);
    EXPECT_EQ(page(http_productPath("slots/slot2.html")),
              templateText("html-header.txt") +
                  "<body id=\"slot\" onload=\"checkCookie();starttime();onloadTimeout();"
                  "display_username();toCursorDefault();\">\n" +
                  templateText("system-header.txt") + templateText("slot-form.txt") +
                  "\t\t<input type=\"hidden\" name=\"slot-id\" value=\"2\"/></form>\n"
                  "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
                  "src=\"/product/slots/slot2-contents.html\" >\n\t</iframe>\n" +
                  templateText("system-footer.txt"));
    const std::string published = page(http_slotPage(2));
    EXPECT_NE(published.find("<!-- Provision -->"), std::string::npos);
    EXPECT_EQ(page(http_slotWorkPage(2)), "<none>");

    // Without the status banner the page ends after the information and
    // stays unpublished.
    std::filesystem::remove(plat::rootPath(http_templatePath("status-banner.txt")));
    // The result is still 0 although the page was cut short, so a caller cannot tell from it
    // whether the contents were published.
    EXPECT_EQ(http_genSlotPage(&http_sysinfo, 2, &admin), 0);
    // The earlier whole page stays in place for readers, while the cut one remains at the work
    // path, where the next lines read its end. It is closed properly after the information
    // section.
    EXPECT_EQ(page(http_slotPage(2)), published);
    const std::string work = page(http_slotWorkPage(2));
    const std::string tail = "\t</div>\n\t<!-- isInfo -->\n</body>\n</html>\n";
    EXPECT_EQ(work.substr(work.size() - tail.size()), tail);
    // Slot numbers start at 1, so 0 is refused, as is a null system record.
    EXPECT_EQ(http_genSlotPage(&http_sysinfo, 0, &admin), -1);
    EXPECT_EQ(http_genSlotPage(nullptr, 2, &admin), -1);
}

// What reads as a value not given yet: "NA" in any channel, or a version
// the line-card daemon answers "NA-" and the controller's own.
TEST(ValueNotGiven, NAAndAVersionNotGivenOnly) {
    // The texts have the form rows take on the page, with the two spaces after the value. NA must
    // be the whole value of a channel or be followed by a dash: "NAV-3" and "SN-NA7" merely
    // contain the letters and count as given, and so does an empty text.
    const struct {
        const char* text;
        bool notGiven;
    } cases[] = {
        {"NA  ", true},
        {"NA-1.2  ", true},
        {"NA-0  ", true},
        {"[1] 3.1  [2] NA  ", true},
        {"MA-EDFA17  ", false},
        {"NAV-3  ", false},
        {"SN-NA7  ", false},
        {"  ", false},
        {"", false},
        {"2.1  (V)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(http_valueNotGiven(c.text), c.notGiven) << c.text;
}

// A contents page whose identity rows (the information section) read NA is
// due again for that card; the next whole one of the card ends it. An NA in
// a status or alarm row does not make the page due: such a value may stay
// NA, and the page would be written on every scan.
TEST_F(SlotPages, APageWithItsIdentityNAIsDueAgainUntilWrittenWhole) {
    fullCard();
    AttrCli sw = row("SwVer", 33);
    sw.isInfo = 1;
    // SwVer becomes the fourth common row, after Hostname. It brings in the version form of a
    // missing value, "NA-1.2", which the model and serial cases do not use.
    arrCommonAttrCli.attr[arrCommonAttrCli.count++] = sw;
    const AttrCli model = arrCommonAttrCli.attr[0];
    const AttrCli serial = arrCommonAttrCli.attr[1];
    const AttrCli status = tables[1].attr[0];  // OPoutPower
    const AttrCli alarm = tables[1].attr[2];   // ModuleTempAlarm
    // The order of the cases matters, because the due mark carries over from one to the next.
    // "whole again" shows that the mark set by "model NA" is cleared, and the status case shows
    // the same after the missing version. The last case leaves the page due, which the checks
    // after the loop rely on.
    const struct {
        const char* what;
        const char* model;
        const char* serial;
        const char* sw;
        const char* status;
        const char* alarm;
        bool due;
    } cases[] = {
        {"whole", "MA-EDFA17", "SN<42>", "2.1", "17.5", "Normal", false},
        {"model NA", "NA", "SN<42>", "2.1", "17.5", "Normal", true},
        {"whole again", "MA-EDFA17", "SN<42>", "2.1", "17.5", "Normal", false},
        {"serial NA", "MA-EDFA17", "NA", "2.1", "17.5", "Normal", true},
        {"software version not given", "MA-EDFA17", "SN<42>", "NA-1.2", "17.5", "Normal", true},
        {"a status value NA", "MA-EDFA17", "SN<42>", "2.1", "NA", "Normal", false},
        {"an alarm value NA", "MA-EDFA17", "SN<42>", "2.1", "17.5", "NA", false},
        {"identity and a status value NA", "NA", "SN<42>", "2.1", "NA", "Normal", true},
    };
    for (const auto& c : cases) {
        pagetest::cacheValue(seg, model, 2, c.model);
        pagetest::cacheValue(seg, serial, 2, c.serial);
        pagetest::cacheValue(seg, sw, 2, c.sw);
        pagetest::cacheValue(seg, status, 2, c.status);
        pagetest::cacheValue(seg, alarm, 2, c.alarm);
        const std::string written = contents(2, 4);
        // Makes sure the information section was really written with this case's model; without
        // it, a page lacking the section could pass the cases that expect no mark.
        EXPECT_NE(written.find(std::string("<pre>") + c.model + "  </pre>"), std::string::npos)
            << c.what << written;
        // The mark belongs to a slot together with a card type: slot 2 may be due for type 5, the
        // card in it, but not for type 6.
        EXPECT_EQ(http_slotPageDue(2, 5), c.due) << c.what;
        EXPECT_FALSE(http_slotPageDue(2, 6)) << c.what;
    }

    // A page written for another card (one pulled while it was written)
    // neither ends nor makes due the page of the card in the slot.
    http_noteSlotPageIdentity(2, 6, false);
    EXPECT_TRUE(http_slotPageDue(2, 5));
    // An empty slot's page says nothing of a card.
    setBe32(http_sysinfo.slot[1].cardType, 255);
    // Only the page is written here, without a scan of the slot monitor, so the mark of type 5
    // survives the slot turning empty.
    contents(2, 4);
    EXPECT_TRUE(http_slotPageDue(2, 5));
    http_noteSlotPageIdentity(2, 5, false);
    EXPECT_FALSE(http_slotPageDue(2, 5));
}

TEST_F(SlotPages, ProvisionNeedsItsBannerAndACard) {
    fullCard();
    std::filesystem::remove(plat::rootPath(http_templatePath("provision-banner.txt")));
    // The missing banner drops the provisioning section alone. The page is still closed and
    // contents still sees the result 0, which is why the section's own result is checked
    // separately below.
    const std::string got = contents(2, 14);
    EXPECT_EQ(got, banner(2, "MA-EDFA17") + valueSections() + "</body>\n</html>\n");
    HttpPage p;
    p.outPath = http_productPath("prov.html");
    // The provisioning writer adds to a page that is already open, so calling it directly means
    // opening one first and ending it afterwards.
    PageOut out{http_prepPage(p)};
    UserEntry admin = user(14);
    // Starts at a value other than 0, so that the 0 found after the call proves the writer set it
    // even though it failed.
    int flag = 7;
    EXPECT_EQ(http_genProvisionSlotiFramePage(out, &http_sysinfo, 2, &flag, &admin), -1);
    EXPECT_EQ(flag, 0);
    // Slot 3 is empty, which counts as success with nothing to write: the missing banner does not
    // matter there. Slot 5 lies beyond the four slots and is an error, as is a null flag.
    EXPECT_EQ(http_genProvisionSlotiFramePage(out, &http_sysinfo, 3, &flag, &admin), 0);
    EXPECT_EQ(http_genProvisionSlotiFramePage(out, &http_sysinfo, 5, &flag, &admin), -1);
    EXPECT_EQ(http_genProvisionSlotiFramePage(out, &http_sysinfo, 2, nullptr, &admin), -1);
    http_endPage(out.fd);
}

}  // namespace
