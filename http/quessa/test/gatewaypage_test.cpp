// The gateway pages; no server runs, so every value reads NA.
#include "pagetest.h"
#include "pagewriters.h"

namespace {

using pagetest::page;
using pagetest::row;

// The steps depend on each other: the probe page must come before the contents page, because
// writing the contents page changes the model and serial that later banners show.
TEST(GatewayPages, FramePageAndContentsRowsInTableOrder) {
    // The page writers read template files and take page locks, so both must be set up before the
    // first page is written.
    pagetest::installTemplates();
    http_initPageLocks();
    max_num_slots = 4;
    system_compat = SYSTEM_COMPAT_MORVESSA;
    std::string none;
    // The identity is kept for the whole process, so it is cleared in case another test has set
    // it.
    http_setChassisIdentity(&none, &none);
    AttrCliTable t{};
    AttrCli serial = row("SerialNum", 3);
    // Shows that a custom label replaces the base label and that its angle brackets are escaped on
    // the page.
    std::strcpy(serial.customLabel, "Serial <no>");
    for (const AttrCli& a :
         {row("Hostname", 1), row("modelname", 2), serial, row("SwVer", 4), row("HwVer", 5)})
        t.attr[t.count++] = a;
    UserEntry u{};
    setBe32(u.permission, 4);

    ASSERT_EQ(http_genSysGatewayPage(&t, t.count, &u), 0);
    using pagetest::templateText;
    // The frame page is exactly its templates in order with the body tag between them, and none of
    // the table's values appear in it.
    EXPECT_EQ(page(http_webPath("gateway.html")),
              templateText("html-header.txt") +
                  "<body id=\"gateway\" onload=\"checkCookie();starttime();onloadTimeout();"
                  "display_username();toCursorDefault();\">\n" +
                  templateText("system-header.txt") + templateText("gateway-form.txt") +
                  templateText("system-footer.txt"));

    // Before the contents page learnt model and serial, no banner.
    HttpPage probe;
    // A page with no templates set holds only the body tag and whatever http_baseInformation adds,
    // so a banner would be the only extra text.
    probe.outPath = http_productPath("probe.html");
    int fd = http_prepPage(probe);
    http_baseInformation(fd);
    http_endPage(fd);
    EXPECT_EQ(page(probe.outPath), "<body>\n");

    ASSERT_EQ(http_genSysGatewayiFramePage(&t, t.count, &u), 0);
    // Hostname is in the table but not among the expected rows. "modelname" is accepted in lower
    // case and shown as written, and the rows keep the table's order.
    EXPECT_EQ(page(http_webPath("gateway-contents.html")),
              templateText("html-blank-header.txt") + "<body>\n" +
                  templateText("gateway-banner.txt") +
                  "\n\t<div class=\"div_h2_table\">\n\t\t<table class=\"halfwidth_table\" >\n"
                  "\t\t\t<tr><td class=\"td_subject\">modelname</td><td><pre>NA  </pre></td></tr>\n"
                  "\t\t\t<tr><td class=\"td_subject\">Serial &lt;no&gt;</td><td><pre>NA  "
                  "</pre></td></tr>\n"
                  "\t\t\t<tr><td class=\"td_subject\">SwVer</td><td><pre>NA  </pre></td></tr>\n"
                  "\t\t\t<tr><td class=\"td_subject\">HwVer</td><td><pre>NA  </pre></td></tr>\n"
                  "\t\t</table>\n\t</div>\n</body></html>\n");
    // The banner then reads what the page showed.
    EXPECT_EQ(http_chassisModel(), "NA  ");
    // The serial is found by its base label, though the page shows the custom one. Both trailing
    // spaces of "NA  " are kept.
    EXPECT_EQ(http_chassisSerial(), "NA  ");
    // A null table or user is refused with -1.
    EXPECT_EQ(http_genSysGatewayiFramePage(nullptr, 0, &u), -1);
    EXPECT_EQ(http_genSysGatewayPage(&t, t.count, nullptr), -1);
}

}  // namespace
