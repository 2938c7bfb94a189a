// The system command page as an administrator and a viewer, and the
// provision controls of every spec kind.
#include "pagetest.h"
#include "pagewriters.h"
#include "provspec.h"

namespace {

using pagetest::page;
using pagetest::row;
using pagetest::user;

// Checks the system command page byte for byte: the fixture fills a table of six attribute rows,
// the generator writes the page to its product path, and the file read back is compared with text
// put together here from the templates and small form helpers. The rows differ in the one property
// that decides whether or how a form appears. Two further tests go below the page: one writes the
// controls of a single spec into a scratch page, the other calls the bracket parser directly. The
// tests work on process globals, so the setup puts these back before each page test.
constexpr int32_t kListed[] = {250, -1};

class CommandPage : public ::testing::Test {
   protected:
    void SetUp() override {
        pagetest::installTemplates();
        http_initPageLocks();
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        // The first test leaves this global pointing at kListed; without the reset a later test
        // could get the extra form of code 250.
        http_sysTypeConf = SysTypeConf{};
        std::string none;
        http_setChassisIdentity(&none, &none);
        t = AttrCliTable{};
        AttrCli host = row("Hostname", 10);
        host.set = 1;
        // The expected page shows the first line alone in the title, so this text also checks the
        // cut at the line break and the escaping of the angle brackets.
        host.help = "Syntax: hostname <name>\nSets the host name.";
        AttrCli mode = row("Mode", 20);
        std::strcpy(mode.customLabel, "Run mode");
        mode.set = 1;
        // Two groups of three options each: the page must show both labels and six radio buttons,
        // followed by the free text box.
        std::strcpy(mode.http, "2 input radio -1 [Mode on|off|auto] [Level low|mid|high]");
        // Settable but hidden: expectedPage has no form for it, so showing it would break the
        // comparison.
        AttrCli hidden = row("Secret", 21);
        hidden.set = 1;
        hidden.hidden = 1;
        // Gets no set flag, and the expected page has no form for it either.
        AttrCli readOnly = row("Uptime", 22);
        // The name needs escaping wherever it enters the page, and the form is expected just when
        // 250 is in the inclusion list.
        AttrCli slotCode = row("Fan<Speed>", 250);
        slotCode.set = 1;
        AttrCli trap = row("TrapOn", 23);
        trap.set = 1;
        // The NULL label yields no label cell, and the hidden-text kind yields a hidden field in
        // place of the free text box.
        std::strcpy(trap.http, "1 input hidden-text -1 [NULL yes]");
        for (const AttrCli& a : {host, mode, hidden, readOnly, slotCode, trap})
            t.attr[t.count++] = a;
    }
    // A nonzero result is recorded as a failure, yet the page is still read, so the comparison in
    // the caller also reports what was written.
    std::string write(uint32_t perm) {
        UserEntry u = user(perm);
        EXPECT_EQ(http_genSysCommandPage(&t, t.count, &u), 0);
        return page(http_productPath("system-command.html"));
    }
    AttrCliTable t;
};

// The label goes in as given, so a caller passes it already escaped. It is the attribute's own
// label: the Mode row keeps "Mode" here although its subject cell shows "Run mode".
std::string formStart(const char* label) {
    return std::string("\t\t<form name=\"") + label +
           "\" action=\"/cgi-bin/http-server\" method=\"post\" target=\"IPC-Response\" >\n"
           "\t\t<input type=\"hidden\" name=\"slot-id\" value=\"0\"/>\n"
           "\t\t<input type=\"hidden\" name=\"source\" value=\"system-command\"/>\n"
           "\t\t<input type=\"hidden\" name=\"command-name\" value=\"" +
           label + "\" />\n\t\t<table class=\"halfwidth_table\" ><tr>\n";
}

const char* kFreeText =
    "\t\t<td ><input type=\"text\" name=\"command-value\" size=\"30\" maxlength=\"100\"/></td>\n";
const char* kSystemSubmit =
    "\t\t<td><input type=\"submit\" value=\"Submit\" name=\"Submit-System\"/></td>\n";
const char* kReadback =
    "\t\t<td><input type=\"submit\" value=\"Readback\" name=\"Submit-System\"/></td>\n";
const char* kSystemFormEnd = "\t\t</tr></table>\n\t\t</form>\n";

std::string radio(const char* v) {
    return std::string(
               "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" value=\"") +
           v + "\"/><pre>" + v + "</pre></td>\n";
}

// Builds the forms in table order. A viewer's page differs from an administrator's in the submit
// cell alone; the Readback button stays for both.
std::string expectedPage(bool admin, bool slotCodeListed) {
    using pagetest::templateText;
    const std::string submit = admin ? kSystemSubmit : "\t\t<td></td>\n";
    std::string s =
        templateText("html-header.txt") +
        "<body id=\"system-command\" onload=\"checkCookie();starttime();onloadTimeout();"
        "display_username();toCursorDefault();\">\n" +
        templateText("system-header.txt") + templateText("system-command-banner.txt") +
        "\t<!-- START COMMAND BODY -->\n";
    s += formStart("Hostname") + "\t\t<td class=\"td_subject\">Hostname</td>\n" + kFreeText +
         submit + kReadback +
         "\t\t<td><pre><span class=\"glyph_static\" title=\"Syntax: hostname &lt;name&gt;\">"
         "&#x2753;</span></pre></td>\n" +
         kSystemFormEnd;
    s += formStart("Mode") + "\t\t<td class=\"td_subject\">Run mode</td>\n" +
         "\t\t\t<td class=\"td_listname\"><pre>Mode</pre></td>\n" + radio("on") + radio("off") +
         radio("auto") + "\t\t\t<td class=\"td_listname\"><pre>Level</pre></td>\n" + radio("low") +
         radio("mid") + radio("high") + kFreeText + submit + kReadback + kSystemFormEnd;
    if (slotCodeListed)
        s += formStart("Fan&lt;Speed&gt;") +
             "\t\t<td class=\"td_subject\">Fan&lt;Speed&gt;</td>\n" + kFreeText + submit +
             kReadback + kSystemFormEnd;
    s += formStart("TrapOn") + "\t\t<td class=\"td_subject\">TrapOn</td>\n" +
         "\t\t\t<td><input type=\"hidden\" name=\"cvalue\" value=\"yes\" /></td>\n" + submit +
         kReadback + kSystemFormEnd;
    return s + templateText("system-response.txt") + templateText("system-footer.txt");
}

// The permissions 14 (8+4+2) and 6 (4+2) must give the administrator's page and 4 the viewer's, so
// the bit of value 2 is what separates them. The inclusion list is set before the last write,
// which therefore expects the additional form.
TEST_F(CommandPage, AdministratorAndViewerPagesAsSpecified) {
    EXPECT_EQ(write(14), expectedPage(true, false));
    EXPECT_EQ(write(4), expectedPage(false, false));
    http_sysTypeConf.basecodeInclusion = kListed;
    EXPECT_EQ(write(6), expectedPage(true, true));
}

TEST_F(CommandPage, AMissingResponseTemplateEndsThePageAndFails) {
    // This template follows the forms, so the generator has already written most of the page when
    // it finds it gone.
    std::filesystem::remove(plat::rootPath(http_templatePath("system-response.txt")));
    UserEntry u = user(14);
    EXPECT_EQ(http_genSysCommandPage(&t, t.count, &u), -1);
    const std::string got = page(http_productPath("system-command.html"));
    // The two closing lines are 8 characters each, 16 together: a failed page must still end as
    // complete HTML.
    EXPECT_EQ(got.substr(got.size() - 16), "</body>\n</html>\n");
    EXPECT_EQ(http_genSysCommandPage(nullptr, 0, &u), -1);
    EXPECT_EQ(http_genSysCommandPage(&t, t.count, nullptr), -1);
}

// The controls of one spec, written into a scratch page.
std::string controls(const AttrCli& a, int* result) {
    // The page is ended before it is read back, and the opening body line is cut off, so what
    // remains is just what the spec produced.
    HttpPage p;
    p.outPath = http_productPath("controls.html");
    PageOut out{http_prepPage(p)};
    *result = http_createProvisionOptions(out, &a);
    http_endPage(out.fd);
    return page(p.outPath).substr(std::strlen("<body>\n"));
}

// Where controls are written, the result is the number of options, as in 2 for "a|b", except that
// the linked radio-index kind gives 0. A refused spec gives -1 and must leave no partial output.
// Refused are group counts of 0 and 5, an unknown kind, missing groups, eleven options, and a
// label or option of 20 characters.
TEST_F(CommandPage, ProvisionControlsOfEverySpecKind) {
    struct Case {
        const char* spec;
        int result;
        const char* html;
    };
    const Case cases[] = {
        {"1 input text -1 [NULL a|b]", 2,
         "\t\t\t<td><input type=\"text\" name=\"cvalue\" value=\"a\"/><pre>a</pre></td>\n"
         "\t\t\t<td><input type=\"text\" name=\"cvalue\" value=\"b\"/><pre>b</pre></td>\n"},
        {"1 input radio [NULL x]", 1,
         "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" value=\"x\"/>"
         "<pre>x</pre></td>\n"},
        {"1 output radio -1 [NULL x]", 0, ""},
        {"5 input radio -1 [A x]", -1, ""},
        {"0 input radio -1 [A x]", -1, ""},
        {"1 input radio -1", -1, ""},
        {"1 input slider -1 [A x]", -1, ""},
        {"input radio", -1, ""},
        {"1 input radio -1 [A 1|2|3|4|5|6|7|8|9|10|11]", -1, ""},
        {"1 input radio -1 [A twentycharacters-xyz]", -1, ""},
        {"1 input radio -1 [labeltwentycharacter x]", -1, ""},
        {"1 input radio -1 [NULL <b>]", 1,
         "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" "
         "value=\"&lt;b&gt;\"/>"
         "<pre>&lt;b&gt;</pre></td>\n"},
        // No server runs: the linked current value reads NA, so "N" is checked.
        {"1 input radio-index 77 [Chan 1|N]", 0,
         "\t\t\t<td><input type=\"hidden\" id=\"td_indexListIdx2\" name=\"ifIndex\" value=\"2\" "
         "/></td>\n"
         "\t\t\t<td class=\"td_listname\"><pre>Chan</pre></td>\n"
         "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" value=\"1\"  />"
         "<pre>1</pre></td>\n"
         "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" value=\"N\" "
         "checked />"
         "<pre>N</pre></td>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        AttrCli a = row("Idx", 77, 2);
        std::strcpy(a.http, c.spec);
        // No case expects 99, so it cannot pass for a real result.
        int result = 99;
        EXPECT_EQ(controls(a, &result), c.html);
        EXPECT_EQ(result, c.result);
    }
    AttrCli empty = row("Idx", 77);
    // Starts at 0 so that the -1 has to come from the call.
    int result = 0;
    controls(empty, &result);
    EXPECT_EQ(result, -1);
}

TEST(ProvisionGroups, SplitAtBracketsAndBars) {
    ProvGroup g[kProvGroupsMax];
    // Fatal on failure, because the lines below read the parsed groups.
    ASSERT_EQ(http_parse_input_range("[Low 1 dB|9 dB|1] [High 10|20||30] [C] [D x] [E y]", g), 0);
    EXPECT_EQ(g[0].label, "Low");
    EXPECT_EQ(g[0].options, (std::vector<std::string>{"1"}));  // a word ends at a blank
    // The empty option between the two bars ends the list, so 30 is dropped.
    EXPECT_EQ(g[1].options, (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(g[2].label, "C");
    // A label without options is accepted by the parser and leaves an empty list.
    EXPECT_TRUE(g[2].options.empty());
    EXPECT_EQ(g[3].options, (std::vector<std::string>{"x"}));
    EXPECT_EQ(http_parse_input_range(nullptr, g), -1);
    // The same array is used again: had the old "1" of the first group been kept, index 0 would
    // not read "-10".
    ASSERT_EQ(http_parse_input_range("[R -10|10|0.5]", g), 0);
    EXPECT_EQ(http_rangeWord(g[0], 0), "-10");
    EXPECT_EQ(http_rangeWord(g[0], 2), "0.5");
    // An index past the last option gives an empty string, so a caller can ask without checking
    // the size first.
    EXPECT_EQ(http_rangeWord(g[0], 3), "");
}

}  // namespace
