// The web pages on a whole virtual chassis: the first pages at start, a
// card's pages when it is plugged and pulled, values from the card value
// cache, a setting reaching the module, a raised alarm colouring its slot,
// and what a page never shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "board.h"
#include "chassis.h"
#include "webpost.h"

namespace {

using namespace systest;

constexpr Ms kPageWait = 60000ms;
// Supervision every 10 s, the slot alarm masks every 20 s.
constexpr Ms kAlarmWait = 90000ms;

class PagesTest : public WebChassisTest {
   protected:
    std::string slotPage(int slot) {
        return page("product/slots/slot" + std::to_string(slot) + "-contents.html");
    }
    // Read frames (command 0) of an opcode that the module of the slot got.
    size_t reads(int slot, int opcode) {
        std::istringstream in(board({"frames", std::to_string(slot)}));
        std::string line;
        std::getline(in, line);  // "OK"
        size_t n = 0;
        while (std::getline(in, line)) {
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < line.size(); i += 2)
                bytes.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
            auto f = parseFrame(bytes);
            n += f && f->opcode == opcode && f->command == 0;
        }
        return n;
    }
    // A read-only account of the user table (row 5).
    void addViewer() {
        Proc& p = start(program("tests/system/http_eedb"), {"user", "5", "viewer", "4"});
        ASSERT_EQ(waitExit(p), 0) << err(p);
    }
};

TEST_F(PagesTest, EveryFirstPageAtStartWithEverySlotEmpty) {
    startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    for (const char* p : {"gateway.html", "gateway-contents.html", "product/system-command.html",
                          "product/system-status.html", "product/system-status-contents.html",
                          "product/system-alarm.html", "product/system-alarm-contents.html"})
        EXPECT_TRUE(has(page(p), "</html>")) << p;
    for (int slot = 1; slot <= 4; slot++) {
        const std::string n = std::to_string(slot);
        EXPECT_TRUE(has(page("product/slots/slot" + n + ".html"), "slot" + n + "-contents.html"));
        EXPECT_TRUE(has(slotPage(slot), "Slot " + n + "&nbsp;&nbsp;|&nbsp;&nbsp;Empty")) << slot;
        EXPECT_TRUE(has(page("product/system-status-contents.html"),
                        "Slot " + n + ":</div>\n\t\t\t<div class=\"rTableCell\">Empty</div>"))
            << slot;
    }
    EXPECT_FALSE(has(page("product/system-status-contents.html"), "Unknown"));
    // The gateway contents page is written before the command page, which
    // then carries the chassis banner.
    EXPECT_FALSE(has(page("gateway.html"), "Chassis Model:"));
    EXPECT_TRUE(has(page("gateway-contents.html"), "<td class=\"td_subject\">Model</td>"));
    EXPECT_TRUE(has(page("product/system-command.html"), "Chassis Model: "))
        << page("gateway-contents.html");
}

TEST_F(PagesTest, ACardsPagesFromPlugToPullWithCacheSettingsAndAlarms) {
    startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(addViewer());
    // A module text with markup; it reaches the pages escaped.
    ASSERT_EQ(board({"plug", "2", "MA-EDFA17"}), "OK\n");
    ASSERT_EQ(board({"set", "2", "18", "<b>17.0</b>", "17.2"}), "OK\n");

    // The slot monitor writes the work copy; a page request publishes it.
    ASSERT_TRUE(waitUntil(
        [&] { return has(page("product/slots/_slot2-contents.html"), "MA-EDFA17"); }, kPageWait))
        << log();
    ASSERT_EQ(postForm("source=get-slot-page&slot-id=2&username=admin"),
              "reply&source=get-slot-page&slot-id=2");
    std::string shown = slotPage(2);
    EXPECT_TRUE(has(shown, "Slot 2&nbsp;&nbsp;|&nbsp;&nbsp;MA-EDFA17"));
    EXPECT_TRUE(has(shown, "<!-- Provision -->"));
    EXPECT_TRUE(has(shown, "&lt;b&gt;17.0&lt;/b&gt;")) << shown;
    EXPECT_FALSE(has(shown, "<b>17.0"));

    // The values were just read: rewriting the page reads none of them
    // from the module again.
    ASSERT_EQ(board({"clear", "2"}), "OK\n");
    ASSERT_EQ(postForm("source=slot&slot-id=2&username=admin"), "reply&source=slot&slot-id=2");
    for (int opcode : {18, 17, 13, 14})
        EXPECT_EQ(reads(2, opcode), 0u) << opcode << board({"frames", "2"});

    // A radio setting reaches the module and the rewritten page checks it.
    EXPECT_EQ(postForm("source=slot-command&slot-id=2&command-name=Mode&ifIndex=1&Submit=Submit"
                       "&cvalue=0&username=admin"),
              "reply&source=slot&slot-id=2");
    EXPECT_EQ(board({"get", "2", "50"}), "OK 0\n");
    EXPECT_TRUE(has(slotPage(2), "value=\"0\" checked")) << slotPage(2);
    // A viewer's setting is refused and changes nothing.
    postForm(
        "source=slot-command&slot-id=2&command-name=Mode&ifIndex=1&Submit=Submit&cvalue=1"
        "&username=viewer");
    EXPECT_EQ(board({"get", "2", "50"}), "OK 0\n");

    // A raised alarm colours the slot on the status and alarm pages.
    ASSERT_EQ(board({"set", "2", "27", "Normal", "MajorHiHi"}), "OK\n");
    ASSERT_EQ(board({"alarm", "2", "0080"}), "OK\n");
    const std::string red = "<div class=\"rTableSubject_major_alarm\">Slot 2:</div>";
    EXPECT_TRUE(
        postUntil("source=system-status", "product/system-status-contents.html", red, kAlarmWait))
        << page("product/system-status-contents.html");
    EXPECT_TRUE(
        postUntil("source=system-alarm", "product/system-alarm-contents.html", red, 10000ms));

    // Pulled: the slot shows Empty, its mask and values are gone.
    ASSERT_EQ(board({"pull", "2"}), "OK\n");
    EXPECT_TRUE(postUntil("source=slot&slot-id=2", "product/slots/slot2-contents.html",
                          "Slot 2&nbsp;&nbsp;|&nbsp;&nbsp;Empty", kPageWait));
    EXPECT_TRUE(postUntil("source=system-status", "product/system-status-contents.html",
                          "<div class=\"rTableSubject\">Slot 2:</div>\n\t\t\t<div "
                          "class=\"rTableCell\">Empty</div>",
                          kPageWait));

    // No page ever shows a community text (the trap community is "public").
    for (const auto& e : std::filesystem::recursive_directory_iterator(path("/var/www/html"))) {
        if (!e.is_regular_file() || has(e.path().string(), "/template/")) continue;
        EXPECT_FALSE(has(readFile(e.path().string()), "public")) << e.path();
    }
}

// The pages in a headless browser (tests/browser/pages.mjs), one browser
// context for each of an administrator, an operator and a viewer.
TEST_F(PagesTest, InABrowserForEveryAccount) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "three browser sessions take a minute and a half in the plain build, "
                        "which the sanitizer's slow-down pushes past the test's limit; the "
                        "same daemons run under it in the other page tests";
    const std::string script = ZELV_SOURCE_DIR "/tests/browser/pages.mjs";
    ASSERT_EQ(::access(ZELV_SOURCE_DIR "/tests/browser/node_modules/playwright-core", F_OK), 0)
        << "playwright-core is missing: run scripts/setup";
    ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup";
    const std::string password = "Web-pw.42";
    Proc& l =
        startChassis(kMorvessa, false, {"2=MA-EDFA17"}, {}, {{"ZELV_ADMIN_PASSWORD", password}});
    ASSERT_FALSE(HasFailure());
    const std::string head = "  web pages:      ";
    const std::string said = out(l);
    const size_t at = said.find(head);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string url = said.substr(at + head.size(), said.find('\n', at) - at - head.size());

    const struct {
        const char* row;
        const char* name;
        const char* perm;
        const char* password;
    } accounts[] = {{"5", "viewer", "4", "View-pw.1"}, {"6", "oper", "6", "Oper-pw.1"}};
    for (const auto& a : accounts) {
        Proc& row = start(program("tests/system/http_eedb"), {"user", a.row, a.name, a.perm});
        ASSERT_EQ(waitExit(row), 0) << err(row);
        Proc& login = start(program("sim/httpd/httpd-passwd"), {"set", a.name});
        ASSERT_TRUE(send(login, std::string(a.password) + "\n"));
        closeStdin(login);
        ASSERT_EQ(waitExit(login), 0) << err(login);
    }
    // The card's page exists once the slot monitor found it.
    ASSERT_TRUE(waitUntil(
        [&] { return has(page("product/slots/_slot2-contents.html"), "MA-EDFA17"); }, kPageWait));

    addDir("/home");
    const std::string shots = std::string(ZELV_BUILD_DIR) + "/tests/browser-shots";
    Proc& b =
        start("/usr/bin/node",
              {script, url, program("sim/boardsim/boardctl"), root(), shots, path("/home/chromium"),
               "2", "MA-EDFA17", "admin:" + password, "oper:Oper-pw.1", "viewer:View-pw.1"},
              {{"HOME", path("/home")}});
    EXPECT_EQ(waitExit(b, 270000ms), 0) << out(b) << err(b) << log();
    std::cout << out(b);
}

}  // namespace
