// Page files and value formatting: the page start and end, template
// copies, the chassis banner, value texts from the cache and the server,
// alarm classes.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pagetest.h"
#include "platform/file.h"

namespace {

using pagetest::page;
using pagetest::row;

// Resets the chassis globals before each test and clears model and serial by setting them to empty
// strings, so a page starts without a chassis banner.
class PageFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        pagetest::installTemplates();
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        std::string none;
        http_setChassisIdentity(&none, &none);
    }
};

TEST_F(PageFiles, APageIsItsPiecesInOrderWithMode0774) {
    HttpPage p;
    p.outPath = http_productPath("t1.html");
    p.headFile = http_templatePath("html-blank-header.txt");
    p.bodyId = "slot";
    p.headerFile = http_templatePath("system-header.txt");
    p.formFile = http_templatePath("slot-form.txt");
    p.inlineText = "INLINE\n";
    // 3001 characters check that a long piece arrives whole and in its place.
    p.extraText = std::string(3000, 'x') + "\n";
    p.bannerFile = http_templatePath("info-banner.txt");
    p.footerFile = http_templatePath("system-footer.txt");
    // A umask of 077 would cut a file created with 0774 down to 0700, so finding 0774 at the end
    // shows that the mode is set regardless of the umask. The old umask goes back before any
    // check, because it belongs to the whole process.
    const mode_t old = ::umask(077);
    int fd = http_prepPage(p);
    ::umask(old);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(http_closePage(p, fd), 0);
    EXPECT_EQ(http_endPage(fd), 0);
    using pagetest::templateText;
    // The pieces up to the info banner come from http_prepPage; http_closePage adds the footer,
    // and http_endPage puts the finished page under its name.
    EXPECT_EQ(page(p.outPath),
              templateText("html-blank-header.txt") +
                  "<body id=\"slot\" onload=\"checkCookie();starttime();onloadTimeout();"
                  "display_username();toCursorDefault();\">\n" +
                  templateText("system-header.txt") + templateText("slot-form.txt") + "INLINE\n" +
                  p.extraText + templateText("info-banner.txt") +
                  templateText("system-footer.txt"));
    struct stat st;
    ASSERT_EQ(::stat(plat::rootPath(p.outPath).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0774u);

    // An empty body id gives the plain tag; empty pieces are left out.
    HttpPage plain;
    plain.outPath = http_productPath("t2.html");
    fd = http_prepPage(plain);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(http_closePage(plain, fd), 0);
    EXPECT_EQ(http_endPage(fd), 0);
    EXPECT_EQ(page(plain.outPath), "<body>\n");
}

// While a page is rewritten its name shows the earlier page whole; the
// end puts the new one in its place and leaves nothing else in the folder.
TEST_F(PageFiles, APageShowsUnderItsNameOnlyWhenEnded) {
    HttpPage p;
    p.outPath = http_productPath("t5.html");
    p.extraText = "first\n";
    ASSERT_EQ(http_endPage(http_prepPage(p)), 0);
    p.extraText = "second\n";
    const int fd = http_prepPage(p);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(plat::writeAll(fd, "more\n", 5));
    EXPECT_EQ(page(p.outPath), "<body>\nfirst\n");
    EXPECT_EQ(http_endPage(fd), 0);
    EXPECT_EQ(page(p.outPath), "<body>\nsecond\nmore\n");
    // rfind with position 0 returns 0 just when the name begins with ".t5.html", so this fails on
    // a leftover temporary file of the page.
    for (const auto& e : std::filesystem::directory_iterator(plat::rootPath(http_productPath(""))))
        EXPECT_NE(e.path().filename().string().rfind(".t5.html", 0), 0u) << e.path();
    EXPECT_EQ(http_endPage(-1), -1);
}

TEST_F(PageFiles, AMissingTemplateEndsThePageWhereItIs) {
    HttpPage p;
    p.outPath = http_productPath("t3.html");
    p.bodyId = "x";
    p.headerFile = http_templatePath("system-header.txt");
    p.formFile = http_templatePath("no-such-form.txt");
    p.bannerFile = http_templatePath("info-banner.txt");
    // The pieces go in order, so the missing form stops the page after the system header and
    // before the info banner. The partial page still appears under its name, which the checks
    // below rely on.
    EXPECT_EQ(http_prepPage(p), -1);
    const std::string got = page(p.outPath);
    EXPECT_EQ(got.substr(got.size() - pagetest::templateText("system-header.txt").size()),
              pagetest::templateText("system-header.txt"));
    EXPECT_EQ(got.find("Information"), std::string::npos);
    // The page end fails on a missing footer and on descriptor -1.
    p.footerFile = http_templatePath("no-such-footer.txt");
    EXPECT_EQ(http_closePage(p, 1), -1);
    EXPECT_EQ(http_closePage(HttpPage{}, -1), -1);
    EXPECT_EQ(http_insertFile(http_templatePath("info-banner.txt"), -1), -1);
    EXPECT_EQ(http_prepPage(HttpPage{}), -1);
}

TEST_F(PageFiles, TheChassisBannerNeedsModelAndSerialAndIsEscaped) {
    HttpPage p;
    p.outPath = http_productPath("t4.html");
    // Writes a new page with just the banner and returns its text; http_baseInformation answers 0
    // even when it has nothing to write.
    auto banner = [&] {
        int fd = http_prepPage(p);
        EXPECT_EQ(http_baseInformation(fd), 0);
        http_endPage(fd);
        return page(p.outPath);
    };
    EXPECT_EQ(banner(), "<body>\n");
    std::string model = "ZX<9>&co", serial = "";
    http_setChassisIdentity(&model, &serial);
    EXPECT_EQ(banner(), "<body>\n");
    serial = "SN-123456789012345678";  // kept to 19 characters
    // A null model leaves the stored one as it is, so the page shows the earlier model with the
    // new serial. The 21 characters of the serial lose their last two, "78".
    http_setChassisIdentity(nullptr, &serial);
    EXPECT_EQ(banner(),
              "<body>\n\t<table>\n\t\t<tr><td class=\"td_banner\">Chassis Model: "
              "ZX&lt;9&gt;&amp;co&nbsp;&nbsp;|&nbsp;&nbsp;Serial: SN-1234567890123456</td></tr>\n"
              "\t</table>\n");
    EXPECT_EQ(http_baseInformation(-1), -1);
}

// Runs on a fake clock and a private cache segment, so the age of a value is set by the test. When
// no segment can be made the test is skipped.
class ValueText : public PageFiles {
   protected:
    void SetUp() override {
        PageFiles::SetUp();
        plat::FakeClock::install(1000000);
        seg = pagetest::privateSegment(4);
        if (!seg) GTEST_SKIP() << "no IPC namespace";
    }
    void TearDown() override {
        pagetest::dropSegment(seg);
        plat::FakeClock::uninstall();
    }
    BoardInfo* seg = nullptr;
};

TEST_F(ValueText, ChannelsUnitsAndRoomFromTheCache) {
    struct Case {
        AttrCli row;
        const char* cached;
        size_t outSize;
        const char* want;
    };
    AttrCli longUnit = row("OPinPower", 211);
    // The copy fills cliUom to its last byte and leaves no terminator; such a unit is left out, so
    // the row reads "7" with no brackets.
    std::memcpy(longUnit.cliUom, "123456789", sizeof longUnit.cliUom);  // no room for an end
    // A short list repeats its last value, so "Normal Minor" fills four channels as Normal, Minor,
    // Minor, Minor. Channels that don't fit are dropped whole: with 20 bytes, the first two take
    // 16 characters and a third would need 24. A channel count of 0 acts like 1, taking the first
    // value without an index.
    const Case cases[] = {
        {row("OPoutPower", 210, 1, "dBm"), "3.5", 160, "3.5   (dBm)"},
        {row("LaserTempAlarm", 220, 4), "Normal Minor", 160,
         "[1] Normal  [2] Minor  [3] Minor  [4] Minor  "},
        {longUnit, "7", 160, "7  "},
        {row("OPinPower", 211, 1, "12345678"), "7", 160, "7   (12345678)"},
        {row("LaserTemp", 212, 4), "10 20 30 40", 20, "[1] 10  [2] 20  "},
        {row("LaserTemp", 212, 0), "10 20 30 40", 160, "10  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        pagetest::cacheValue(seg, c.row, 2, c.cached);
        char out[160];
        char values[4][20] = {};
        ASSERT_EQ(http_format_outputInterface(&c.row, out, c.outSize, 2, SYSTEM_COMPAT_MORVESSA,
                                              &values[0][0], sizeof values[0]),
                  0);
        EXPECT_STREQ(out, c.want);
        if (c.row.numIndex == 4 && std::strcmp(c.cached, "Normal Minor") == 0) {
            EXPECT_STREQ(values[0], "Normal");
            EXPECT_STREQ(values[3], "Minor");
        }
    }
}

TEST_F(ValueText, WithoutAFreshValueEachChannelAsksTheServer) {
    // No server runs: every request is answered NA at once.
    AttrCli r = row("OPoutPower", 210, 2, "dBm");
    pagetest::cacheValue(seg, r, 2, "1 2");
    // 61 seconds make the cached "1 2" too old to use, so both channels ask and get NA.
    plat::FakeClock::advanceMs(61 * 1000);
    EXPECT_EQ(http_valueText(&r, 2, SYSTEM_COMPAT_MORVESSA), "[1] NA  [2] NA   (dBm)");
    // A hub unit is never read from the cache off the hub chassis.
    pagetest::cacheValue(seg, r, 2, "1 2");
    // The value was cached again just before, so NA here comes from the system word and not from
    // age. On the hub chassis the same call below does use the cache.
    EXPECT_EQ(http_valueText(&r, 2, (2 << 8) | (3 << 4) | 4), "[1] NA  [2] NA   (dBm)");
    system_compat = SYSTEM_COMPAT_VORN;
    EXPECT_EQ(http_valueText(&r, 2, (2 << 8) | (3 << 4) | 4), "[1] 1  [2] 2   (dBm)");
}

TEST_F(ValueText, BadArgumentsSayFailed) {
    AttrCli r = row("OPoutPower", 210);
    char out[16];
    for (int slot : {-1, 5}) {
        EXPECT_EQ(http_format_outputInterface(&r, out, sizeof out, slot, SYSTEM_COMPAT_MORVESSA),
                  -1);
        // The caller's buffer gets a text to show even though the call returns -1.
        EXPECT_STREQ(out, "failed\n");
    }
    EXPECT_EQ(http_format_outputInterface(&r, out, sizeof out, 1, 0), -1);
    EXPECT_EQ(http_format_outputInterface(nullptr, out, sizeof out, 1, 2), -1);
    EXPECT_EQ(http_format_outputInterface(&r, nullptr, 16, 1, 2), -1);
}

TEST(AlarmClass, MajorThenMinorElsePlain) {
    // Major wins over Minor wherever it stands in the text. The match takes "Major" or "MAJOR",
    // and likewise for Minor, but "minor" in lower case counts as plain.
    const struct {
        const char* value;
        const char* cls;
        const char* icon;
    } cases[] = {
        {"[1] MajorHiHi  [2] Normal  ", "rTableSubject_major_alarm", "emblem-important.png"},
        {"MAJOR", "rTableSubject_major_alarm", "emblem-important.png"},
        {"Minor Major", "rTableSubject_major_alarm", "emblem-important.png"},
        {"MinorLo  ", "rTableSubject_minor_alarm", "emblem-important-yellow.png"},
        {"MINOR", "rTableSubject_minor_alarm", "emblem-important-yellow.png"},
        {"Normal  ", "rTableSubject", nullptr},
        {"minor", "rTableSubject", nullptr},
    };
    for (const auto& c : cases) {
        char cls[30] = {};
        const char* icon = http_format_alarmOutput(c.value, cls, sizeof cls);
        EXPECT_STREQ(cls, c.cls) << c.value;
        EXPECT_STREQ(icon ? icon : "", c.icon ? c.icon : "") << c.value;
    }
    // Seven characters and the terminator fit, so the class name is cut to "rTableS" rather than
    // written past the end.
    char small[8] = {};
    http_format_alarmOutput("Major", small, sizeof small);
    EXPECT_STREQ(small, "rTableS");
    EXPECT_EQ(http_format_alarmOutput(nullptr, small, sizeof small), nullptr);
}

}  // namespace
