// The status and alarm pages: system values read directly, the slot list
// with a three-wide card and an empty slot, the alarm rows.
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>

#include "device/eeprom.h"
#include "eeprom_env.h"
#include "pagetest.h"
#include "pagewriters.h"

namespace {

using pagetest::page;
using pagetest::row;

// Checks the system status and alarm pages against text built from the templates and the expected
// rows. The fixture puts communities and a host name into the device image, which the writers read
// directly, and fills one attribute table that serves both pages. contents writes either page and
// returns its text, while plainRow, statusRow and slotList give the expected pieces. The slot list
// depends on three things a test sets beforehand: the type and width in the slot's entry and the
// slot's alarm mask.
constexpr uint32_t kSysDb = 1536;

class StatusPages : public ::testing::Test {
   protected:
    void SetUp() override {
        devtest::clearImage();
        // The device is opened after its image is cleared, and dev_fd is the handle the value
        // getters are later called with.
        dev_fd = rtcInit();
        pagetest::installTemplates();
        http_initPageLocks();
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::string none;
        http_setChassisIdentity(&none, &none);
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        for (int s = 1; s <= 4; s++) setBe32(http_sysinfo.slot[s - 1].cardType, 255);
        for (auto& m : masks) m = 0;
        // The global points at the fixture's masks, so TearDown has to set it back to null before
        // they are destroyed.
        slotAlarmState = masks;
        std::filesystem::create_directories(plat::rootPath("/tmp"));
        // A file left by another test would show up as the download text; with none present the
        // row reads "No download".
        std::filesystem::remove(plat::rootPath("/tmp/download"));

        // The middle entry stays zeroed and must not produce a line. Names are shown as one
        // asterisk per letter, so "public" with access 4 gives "****** r-" and "private" with
        // access 6 gives "******* rw".
        Community c[3] = {};
        std::strcpy(c[0].name, "public");
        setBe32(c[0].access, 4);
        std::strcpy(c[2].name, "private");
        setBe32(c[2].access, 6);
        devtest::putImage(kSysDb + 272, c, sizeof c);
        // The array has the full field width, so the bytes after the name are written as zeros
        // too.
        const char host[20] = "edge-7";
        devtest::putImage(kSysDb + 252, host, sizeof host);

        t = AttrCliTable{};
        AttrCli host1 = row("Hostname", 1);
        host1.isStatus = 1;
        // Neither community nor Download has the status flag, yet both appear on the status page.
        // The community row is shown under its custom label.
        AttrCli comm = row("community", 2);
        std::strcpy(comm.customLabel, "Communities");
        AttrCli dl = row("Download", 3);
        AttrCli temp = row("BoardTemp", 4, 1, "C");
        temp.isStatus = 1;
        AttrCli fan = row("FanAlarm", 5);
        fan.isAlarm = 1;
        // Flagged for both pages but hidden, so that its absence from each of them is checked.
        AttrCli hidden = row("Secret", 6);
        hidden.isStatus = hidden.isAlarm = 1;
        hidden.hidden = 1;
        for (const AttrCli& a : {host1, comm, dl, temp, fan, hidden}) t.attr[t.count++] = a;
    }
    void TearDown() override { slotAlarmState = nullptr; }
    // A nonzero status writes and reads the status page, 0 the alarm page.
    std::string contents(int status) {
        UserEntry u{};
        setBe32(u.permission, 4);
        EXPECT_EQ(http_genSysStatusAlarmiFramePage(&http_sysinfo, status, &t, t.count, &u), 0);
        return page(http_productPath(status ? "system-status-contents.html"
                                            : "system-alarm-contents.html"));
    }
    AttrCliTable t;
    std::atomic<int32_t> masks[4];
};

// Rows for values the page reads directly. They differ from statusRow only in line breaks and
// tabs, which matter because whole pages are compared.
std::string plainRow(const char* subject, const char* text) {
    return std::string("\t\t<div class=\"rTableRow\" >\n\t\t\t<div class=\"rTableSubject\">") +
           subject + "</div><div class=\"rTableCell\"><pre>" + text + "</pre></div>\n\t\t</div>\n";
}
std::string statusRow(const char* subject, const char* text) {
    return std::string("\t\t<div class=\"rTableRow\" >\n\t\t\t<div class=\"rTableSubject\">") +
           subject + "</div>\n\t\t\t<div class=\"rTableCell\"><pre>" + text +
           "</pre></div>\n\t\t\t</div>\n";
}

// Expected list for a card of width 3 in slot 1 with a major alarm. Slot 1 gets a button whose
// form name joins model and slot, MA-EDFA171. Slots 2 and 3 are covered by the card, so they
// repeat its model as plain text and take its alarm class, although their own masks are 0. Slot 4
// is empty.
std::string slotList() {
    const std::string button =
        "\t\t<div class=\"rTableRow\">\n"
        "\t\t\t<div class=\"rTableSubject_major_alarm\">Slot 1:</div>\n"
        "\t\t\t<div class=\"rTableCell\">\n"
        "\t\t\t<form id=\"MA-EDFA171\" name=\"MA-EDFA171\" action=\"/cgi-bin/http-server\" "
        "method=\"post\" target=\"_parent\">\n"
        "\t\t\t<input type=\"hidden\" name=\"source\" value=\"get-slot-page\"/>\n"
        "\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"1\"/>\n"
        "\t\t\t<input class=\"bt_link\" type=\"submit\" value=\"MA-EDFA17\" "
        "onclick=\"document.body.style.cursor='wait';return true;\" >\n"
        "\t\t\t</form></div>\n"
        "\t\t</div>\n";
    std::string covered;
    for (int s : {2, 3})
        covered +=
            "\t\t<div class=\"rTableRow\">\n\t\t\t<div class=\"rTableSubject_major_alarm\">Slot " +
            std::to_string(s) +
            ":</div><div class=\"rTableCell\"><pre>MA-EDFA17</pre></div>\n\t\t</div>\n";
    return pagetest::templateText("slot-banner.txt") +
           "\t<!-- slot -->\n\t<div class=\"rTable\">\n" + button + covered +
           "\t\t<div class=\"rTableRow\">\n\t\t\t<div class=\"rTableSubject\">Slot 4:</div>\n"
           "\t\t\t<div class=\"rTableCell\">Empty</div>\n\t\t</div>\n"
           "\t</div>\n\t<!-- slot -->\n";
}

TEST_F(StatusPages, StatusContentsWithAThreeWideCardAndAnEmptySlot) {
    setBe32(http_sysinfo.slot[0].cardType, 5);
    // For the slot list info is the card's width in slots, and alarm mask 3 selects the major
    // class.
    http_sysinfo.slot[0].info = 3;
    masks[0] = 3;
    const std::string head = pagetest::templateText("html-blank-header.txt") + "<body>\n";
    // No server runs: the value of a status row without a getter reads NA.
    EXPECT_EQ(contents(1), head + pagetest::templateText("status-banner.txt") +
                               "\t<!-- isStatus -->\n\t<div class=\"rTable\">\n" +
                               plainRow("Hostname", "edge-7") + statusRow("Hostname", "edge-7") +
                               plainRow("Communities", "****** r- \n******* rw \n") +
                               plainRow("Download", "No download") +
                               statusRow("BoardTemp", "NA   (C)") +
                               "\t</div>\n\t<!-- isStatus -->\n" + slotList() + "</body></html>\n");
    // The alarm page takes only the flagged FanAlarm row from the same table, but ends with the
    // same slot list.
    EXPECT_EQ(contents(0), head + pagetest::templateText("alarm-banner.txt") +
                               "\t<!-- isAlarm -->\n\t<div class=\"rTable\">\n"
                               "\t\t\t<div class=\"rTableRow\" >\n"
                               "\t\t\t<div class=\"rTableSubject\">FanAlarm</div><div "
                               "class=\"rTableCell\"><pre>NA  </pre></div>\n\t\t\t</div>\n"
                               "\t</div>\n\t<!-- isAlarm -->\n" +
                               slotList() + "</body></html>\n");
}

TEST_F(StatusPages, WideCardsEndAtTheLastSlotAndOneSlotHasNoList) {
    setBe32(http_sysinfo.slot[3].cardType, 254);
    // A width of 3 starting at slot 4 would reach slots 5 and 6, so the list has to stop at
    // max_num_slots. Mask 1 gives the minor class where 3 gave the major one.
    http_sysinfo.slot[3].info = 3;
    masks[3] = 1;
    const std::string got = contents(1);
    EXPECT_NE(got.find("<div class=\"rTableSubject_minor_alarm\">Slot 4:</div>\n"),
              std::string::npos);
    EXPECT_NE(got.find("value=\"Unknown\""), std::string::npos);
    EXPECT_EQ(got.find("Slot 5:"), std::string::npos);
    // The community's name must not appear in clear on the page.
    EXPECT_EQ(got.find("public"), std::string::npos);
    max_num_slots = 1;
    EXPECT_EQ(contents(1).find("<!-- slot -->"), std::string::npos);
    EXPECT_EQ(contents(0).find("<!-- slot -->"), std::string::npos);
}

// The slot list copies each entry under its slot's guard: while the slot
// monitor holds it to change the entry, the list waits and then shows the
// changed entry whole (type and width).
TEST_F(StatusPages, TheSlotListWaitsWhileTheMonitorChangesAnEntry) {
    masks[0] = 3;
    // Outlives the lock below, because destroying this future would wait for a writer that is
    // itself waiting for the guard.
    std::future<std::string> list;
    {
        std::unique_lock<std::shared_mutex> writing(slotTableGuard(1));
        list = std::async(std::launch::async, [this] { return contents(1); });
        EXPECT_EQ(list.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // Until here the entry is empty with width 0. Type and width change under one lock, so a
        // list made from the old entry, or from only one of the two changes, would not match
        // slotList, which needs slots 1 to 3 filled.
        setBe32(http_sysinfo.slot[0].cardType, 5);
        http_sysinfo.slot[0].info = 3;
    }
    EXPECT_NE(list.get().find(slotList()), std::string::npos);
}

TEST_F(StatusPages, GettersWriteAtMostTheirSize) {
    // A first line longer than the getter's buffer: of the 150 letters 99 come back, which leaves
    // one byte of 100 for the terminator. The second line is not read.
    std::ofstream(plat::rootPath("/tmp/download")) << std::string(150, 'd') << "\nsecond\n";
    std::string text;
    int rc = 0;
    ASSERT_TRUE(http_internalValue("download", 0, &text, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(text, std::string(99, 'd'));
    std::ofstream(plat::rootPath("/tmp/download")) << "Downloading image 40%\n";
    ASSERT_TRUE(http_internalValue("Download", 0, &text, &rc));
    // A line that fits keeps its newline. Both spellings, "download" and "Download", reach the
    // same getter.
    EXPECT_EQ(text, "Downloading image 40%\n");
    std::ofstream(plat::rootPath("/tmp/download")).flush();
    // With an empty file the name is still known, so the call returns true and the failure shows
    // in rc as -1. An unknown name, as tested further down, returns false.
    ASSERT_TRUE(http_internalValue("Download", 0, &text, &rc));
    EXPECT_EQ(rc, -1);
    char small[8];
    // Filled with a nonzero byte, so the terminator that the string comparison needs has to come
    // from the getter.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(http_GetCommunityStringWrapper(dev_fd, small, sizeof small), 0);
    EXPECT_STREQ(small, "****** ");
    EXPECT_EQ(http_GetTrapAddressWrapper(dev_fd, small, sizeof small), 0);
    EXPECT_STREQ(small, "0.0.0.0");
    EXPECT_FALSE(http_internalValue("Nothing", 0, &text, &rc));
    // The status frame pages are the templates only.
    UserEntry u{};
    EXPECT_EQ(http_genSysStatusAlarmPage(&http_sysinfo, 0, &t, t.count, &u), 0);
    EXPECT_EQ(page(http_productPath("system-alarm.html")),
              pagetest::templateText("html-header.txt") +
                  "<body id=\"system-alarm\" onload=\"checkCookie();starttime();onloadTimeout();"
                  "display_username();toCursorDefault();\">\n" +
                  pagetest::templateText("system-header.txt") +
                  pagetest::templateText("system-alarm-form.txt") +
                  pagetest::templateText("system-footer.txt"));
    EXPECT_EQ(http_genSysStatusAlarmPage(nullptr, 0, &t, t.count, &u), -1);
}

}  // namespace
