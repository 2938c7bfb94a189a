// The per-channel setting forms of a slot attribute.
#include "pagetest.h"
#include "pagewriters.h"

namespace {

using pagetest::page;
using pagetest::row;

// Each test puts values into a private slot segment, renders one setting row of slot 2 into a page
// file and compares the whole HTML text with strings built by the helpers below. A change of the
// markup therefore has to be made in the writer and in these helpers together.
class ChannelRows : public ::testing::Test {
   protected:
    // The fake clock is installed before a value is cached, because cacheValue stamps the value
    // with the clock's uptime. A skip in here drops the test body, but TearDown still runs with
    // seg null, which dropSegment accepts.
    void SetUp() override {
        pagetest::installTemplates();
        plat::FakeClock::install(1000000);
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        t = AttrCliTable{};
        seg = pagetest::privateSegment(4);
        if (!seg) GTEST_SKIP() << "no IPC namespace";
    }
    void TearDown() override {
        pagetest::dropSegment(seg);
        plat::FakeClock::uninstall();
    }
    std::string rows(const AttrCli& a, int* result) {
        HttpPage p;
        p.outPath = http_productPath("rows.html");
        PageOut out{http_prepPage(p)};
        *result = http_genProvisionChannelRows(out, &a, 2, &t);
        http_endPage(out.fd);
        return page(p.outPath).substr(std::strlen("<body>\n"));
    }
    // Serves the look-up of a linked row by its code. The row to render is handed over separately,
    // so changing a copy in here does not change the row that rows() passes.
    AttrCliTable t;
    BoardInfo* seg = nullptr;
};

// The label is inserted as it stands, so a caller passes it already escaped for HTML. The slot-id
// of 2 has to match the slot that rows() asks for.
std::string formHead(const char* label, int channel, bool channelCell) {
    std::string s =
        std::string("\t\t<div class=\"rTableRow\">\n\t\t<form name=\"") + label +
        "\" action=\"/cgi-bin/http-server\" method=\"post\" target=\"iframe_contents\" >\n"
        "\t\t\t<div class=\"rTableCell\">\n"
        "\t\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"2\"/>\n"
        "\t\t\t\t<input type=\"hidden\" name=\"source\" value=\"slot-command\"/>\n"
        "\t\t\t\t<input type=\"hidden\" name=\"command-name\" value=\"" +
        label + "\"/>\n\t\t\t</div>\n";
    const std::string n = std::to_string(channel);
    // Both branches open the cell that also holds the hidden ifIndex field, so the channel number
    // is posted even where a single-channel row shows no "Channel 1" text.
    s += channelCell ? "\t\t\t<div class=\"rTableCell\"><pre>Channel " + n + "</pre>"
                     : std::string("\t\t\t<div class=\"rTableCell\">");
    return s + "<input type=\"hidden\" id=\"td_indexList" + label + n +
           "\" name=\"ifIndex\" value=\"" + n + "\" /></div>\n";
}

const std::string kFormEnd =
    "\t\t\t<div class=\"rTableCell\"><input type=\"submit\" value=\"Submit\" name=\"Submit\" "
    "onclick=\"document.body.style.cursor='wait';return true;\" "
    "/></div>\n\t\t</form>\n\t\t</div>\n";

std::string radioCell(const char* v, bool checked) {
    return std::string(
               "\t\t\t<div class=\"rTableCell\"><input type=\"radio\" name=\"cvalue\" value=\"") +
           v + "\"" + (checked ? " checked" : "") + "/><pre>" + v + "</pre></div>\n";
}

// The id is the row's base code with the channel appended: code 123 gives "1231" for channel 1 and
// "1232" for channel 2, which keeps the sliders of one page apart. A null label leaves the label
// cell out.
std::string rangeCells(const char* id, const char* shown, const char* label, const char* min,
                       const char* max, const char* step) {
    std::string s;
    if (label) s += std::string("\t\t\t<div class=\"rTableCell\"><pre>") + label + "</pre></div>\n";
    return s + "\t\t\t<div class=\"rTableCell\"><pre>" + min + "</pre></div>\n" +
           "\t\t\t<div class=\"rTableCell\"><input type=\"range\" name=\"cvalue" + id +
           "\" id=\"cvalue" + id + "\" min=\"" + min + "\" max=\"" + max + "\" step=\"" + step +
           "\" oninput=\"amount" + id + ".value=cvalue" + id + ".value\" value=\"" + shown +
           "\" /></div>\n" + "\t\t\t<div class=\"rTableCell\"><pre>" + max + "</pre></div>\n";
}

// The text box and the slider with the same id update each other through their handlers. The box
// is expected even for a channel that gets no slider.
std::string amount(const char* id, const char* shown) {
    return std::string("\t\t\t<div class=\"rTableCell\"><input type=\"text\" id=\"amount") + id +
           "\" name=\"amount" + id + "\" size=\"5\" onchange=\"cvalue" + id + ".value=amount" + id +
           ".value\" value=\"" + shown + "\" ></div>\n";
}

TEST_F(ChannelRows, RadioOnOneAndTwoChannels) {
    AttrCli mode = row("Mode", 250);
    // The spec gives the number of groups, the type, the control, the code of a linked row (-1 for
    // none) and then the bracketed groups, each a label followed by its choices or its minimum,
    // maximum and step.
    std::strcpy(mode.http, "1 input radio -1 [Mode on|off]");
    pagetest::cacheValue(seg, mode, 2, "off");
    int result = -2;
    const std::string mark = "\t\t\t<div class=\"rTableCell\">Mode</div>\n";
    EXPECT_EQ(rows(mode, &result), formHead("Mode", 1, false) + mark + radioCell("on", false) +
                                       radioCell("off", true) + kFormEnd);
    EXPECT_EQ(result, 0);
    // With two channels the cached text holds one value per channel, split at the blank: "on off"
    // checks "on" in the first form and "off" in the second.
    mode.numIndex = 2;
    pagetest::cacheValue(seg, mode, 2, "on off");
    EXPECT_EQ(rows(mode, &result), formHead("Mode", 1, true) + mark + radioCell("on", true) +
                                       radioCell("off", false) + kFormEnd +
                                       formHead("Mode", 2, true) + mark + radioCell("on", false) +
                                       radioCell("off", true) + kFormEnd);
}

TEST_F(ChannelRows, RangeIdsShownValuesAndGroups) {
    AttrCli th = row("ThresholddBm", 123, 2);
    std::strcpy(th.http, "2 input range -1 [Low -30|-10|0.5] [High -10|10|1]");
    // The plus sign is dropped for display, so "+3" is expected as "3". Without a link both
    // channels use the first group, and "High" does not appear.
    pagetest::cacheValue(seg, th, 2, "+3 -5");
    int result = -2;
    EXPECT_EQ(rows(th, &result),
              formHead("ThresholddBm", 1, true) + amount("1231", "3") +
                  rangeCells("1231", "3", "Low", "-30", "-10", "0.5") + kFormEnd +
                  formHead("ThresholddBm", 2, true) + amount("1232", "-5") +
                  rangeCells("1232", "-5", "Low", "-30", "-10", "0.5") + kFormEnd);
    // No fresh value and no server: NA, shown as -99.
    plat::FakeClock::advanceMs(61 * 1000);
    th.numIndex = 1;
    // A group label of NULL stands for no label cell. The -99 lies outside 1 to 5 and is still
    // expected unchanged in both the box and the slider.
    std::strcpy(th.http, "1 input range -1 [NULL 1|5|1]");
    EXPECT_EQ(rows(th, &result), formHead("ThresholddBm", 1, false) + amount("1231", "-99") +
                                     rangeCells("1231", "-99", nullptr, "1", "5", "1") + kFormEnd);
}

TEST_F(ChannelRows, ALinkedAttributeChoosesTheGroupPerChannel) {
    AttrCli gainMode = row("Mode", 300, 2);
    t.attr[t.count++] = gainMode;
    AttrCli gain = row("Gain", 301, 2);
    std::strcpy(gain.http, "2 input range 300 [Low 0|10|1] [High 10|20|1]");
    t.attr[t.count++] = gain;
    pagetest::cacheValue(seg, gain, 2, "5 15");
    // Channel 1 reads "Low" and gets the group of that label. "Other" on channel 2 matches neither
    // group, so that form keeps its text box but has no slider.
    pagetest::cacheValue(seg, gainMode, 2, "Low Other");
    int result = -2;
    EXPECT_EQ(rows(gain, &result), formHead("Gain", 1, true) + amount("3011", "5") +
                                       rangeCells("3011", "5", "Low", "0", "10", "1") + kFormEnd +
                                       formHead("Gain", 2, true) + amount("3012", "15") + kFormEnd);
    // A linked value NA switches the link off: the first group only.
    pagetest::cacheValue(seg, gainMode, 2, "NA High");
    // The NA of channel 1 affects channel 2 as well: its "High" would have chosen 10 to 20, yet
    // the 15 is shown on the 0 to 10 slider.
    EXPECT_EQ(rows(gain, &result), formHead("Gain", 1, true) + amount("3011", "5") +
                                       rangeCells("3011", "5", "Low", "0", "10", "1") + kFormEnd +
                                       formHead("Gain", 2, true) + amount("3012", "15") +
                                       rangeCells("3012", "15", "Low", "0", "10", "1") + kFormEnd);
    // A link to no row leaves the linked values empty: no slider.
    std::strcpy(t.attr[1].http, "2 input range 999 [Low 0|10|1] [High 10|20|1]");
    // The row passed to rows() and its copy in the table are separate objects, so the new spec
    // goes into both.
    std::strcpy(gain.http, t.attr[1].http);
    gain.numIndex = 1;
    EXPECT_EQ(rows(gain, &result), formHead("Gain", 1, false) + amount("3011", "5") + kFormEnd);
}

// The linked row's channel count is its own: more channels than the setting
// row are read whole and the extra ones left out, fewer leave the later
// channels without a linked value (no slider).
TEST_F(ChannelRows, ALinkedRowWithOtherChannelCountsIsReadWithinBounds) {
    struct Case {
        int gainChannels, modeChannels;
        const char *gainValues, *modeValues;
        std::string expected;
    };
    const Case cases[] = {
        {1, 2, "15", "High Low",
         formHead("Gain", 1, false) + amount("3011", "15") +
             rangeCells("3011", "15", "High", "10", "20", "1") + kFormEnd},
        {1, 4, "5", "Low High High High",
         formHead("Gain", 1, false) + amount("3011", "5") +
             rangeCells("3011", "5", "Low", "0", "10", "1") + kFormEnd},
        {2, 1, "5 15", "High",
         formHead("Gain", 1, true) + amount("3011", "5") +
             rangeCells("3011", "5", "High", "10", "20", "1") + kFormEnd +
             formHead("Gain", 2, true) + amount("3012", "15") + kFormEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gainChannels) + " linking " + std::to_string(c.modeChannels));
        // Rows are appended through count, so without this reset the rows of the previous case
        // would stay in front and the look-up of code 300 could find the old channel count.
        t = AttrCliTable{};
        const AttrCli mode = row("Mode", 300, c.modeChannels);
        t.attr[t.count++] = mode;
        AttrCli gain = row("Gain", 301, c.gainChannels);
        std::strcpy(gain.http, "2 input range 300 [Low 0|10|1] [High 10|20|1]");
        t.attr[t.count++] = gain;
        pagetest::cacheValue(seg, gain, 2, c.gainValues);
        pagetest::cacheValue(seg, mode, 2, c.modeValues);
        int result = -2;
        EXPECT_EQ(rows(gain, &result), c.expected);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(ChannelRows, OtherTypesGetTheButtonOnlyAndUnusableSpecsNothing) {
    AttrCli reset = row("Reset<All>", 260);
    std::strcpy(reset.http, "1 action none -1");
    int result = -2;
    EXPECT_EQ(rows(reset, &result), formHead("Reset&lt;All&gt;", 1, false) + kFormEnd);
    EXPECT_EQ(result, 0);
    // The refused specs are a group count above the groups given, no group at all, an unknown
    // control, a count of zero, an option of 24 characters and an empty spec. A refusal must leave
    // the page without even a form head.
    for (const char* spec :
         {"5 input range -1 [A 1|2|3]", "1 input range -1", "1 input slider -1 [A x]",
          "0 input radio -1 [A x]", "1 input radio -1 [A averyveryverylongoption1]", ""}) {
        SCOPED_TRACE(spec);
        std::strcpy(reset.http, spec);
        EXPECT_EQ(rows(reset, &result), "");
        EXPECT_EQ(result, -1);
    }
    // This output was not made by http_prepPage, so no page stands behind the two calls with a
    // null row and a null table.
    PageOut none;
    EXPECT_EQ(http_genProvisionChannelRows(none, nullptr, 2, &t), -1);
    EXPECT_EQ(http_genProvisionChannelRows(none, &reset, 2, nullptr), -1);
}

}  // namespace
