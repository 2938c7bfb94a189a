// The hub pages on a whole virtual chassis: an Ondessa chassis with a
// one-hub proxy card in slot 2 and a hub of three cards, one of them two
// slots wide; the add-on banner, the hub contents page and the hub-slot
// pages, asked for as the CGI program asks, with a value, an alarm and the
// hub's removal; and an eight-hub proxy card, which serves each of its hubs
// under its own number.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "board.h"
#include "chassis.h"
#include "session.h"
#include "standins.h"
#include "webpost.h"

namespace {

using namespace systest;

constexpr Ms kHubPageWait = 90000ms;
// Hub database every 10 s, slot alarm masks every fourth 5 s scan.
constexpr Ms kHubAlarmWait = 90000ms;

class HubPagesTest : public WebChassisTest {};

constexpr const char* kHubPage = "product/slots/vorn/vorn2-contents.html";
constexpr const char* kCardPage = "product/slots/vorn/vorn2slot1-contents.html";
constexpr const char* kSlotPage = "product/slots/slot2-contents.html";
constexpr const char* kStatusPage = "product/system-status-contents.html";

TEST_F(HubPagesTest, AOneHubCarrierFromPlugToPull) {
    startChassis(kOndessa, false);
    ASSERT_FALSE(HasFailure());
    board({"plug", "2", "OH-PROXY"});
    board({"hub", "plug", "2", "1"});
    board({"hub", "card", "2", "1", "1", "VA-EDFA17"});
    board({"hub", "card", "2", "1", "3", "VA-EDFA17", "2"});
    board({"hub", "card", "2", "1", "6", "VR-PIN"});
    ASSERT_TRUE(waitUntil(
        [&] {
            return has(page("product/slots/_slot2-contents.html"), "<!-- AddOn -->") &&
                   has(page("product/slots/_slot2-contents.html"), "value=\"get-vorn-page\"");
        },
        kHubPageWait))
        << page("product/slots/_slot2-contents.html") << log();
    EXPECT_TRUE(has(page("product/slots/_slot2-contents.html"), ">VORN 2</td>"));

    ASSERT_TRUE(postUntil("source=get-vorn-page&vorn-id=2", kHubPage, "vorn2slot6.html"))
        << page(kHubPage) << log();
    const std::string hub = page(kHubPage);
    EXPECT_TRUE(has(hub, "VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;VORN</td>")) << hub;
    EXPECT_TRUE(has(hub,
                    "<div class=\"rTableSubject\">ModelName</div><div "
                    "class=\"rTableCell\"><pre>VORN  </pre>"))
        << hub;
    EXPECT_TRUE(has(hub, "href=\"/product/slots/vorn/vorn2slot1.html\" ><pre>VA-EDFA17</pre>"))
        << hub;
    EXPECT_TRUE(has(hub, "Slot 4:</div>\n\t\t\t<div class=\"rTableCell\"><pre>VA-EDFA17</pre>"))
        << "the covered slot is plain";
    EXPECT_TRUE(has(hub, "Slot 10:</div>\n\t\t\t<div class=\"rTableCell\"><pre>Empty</pre>"));
    for (int k : {1, 3, 6}) {
        const std::string n = "product/slots/vorn/vorn2slot" + std::to_string(k);
        EXPECT_TRUE(has(page(n + ".html"), "value=\"slot2vorn2slot" + std::to_string(k))) << k;
        EXPECT_TRUE(has(page(n + "-contents.html"), "<!-- isAlarm -->")) << k;
    }
    EXPECT_FALSE(has(page("product/slots/vorn/vorn2slot4.html"), "<html"));

    // The hub's own values, read through the server with the hub address;
    // a "vorn" post (the Refresh button) rewrites the hub contents page.
    EXPECT_TRUE(postUntil("source=vorn&vorn-id=2", kHubPage,
                          "<div class=\"rTableSubject\">PowerAlarm</div><div "
                          "class=\"rTableCell\"><pre>[1] Normal  [2] Normal  </pre>"))
        << page(kHubPage);

    // A value set on the hub-slot card reaches its page through the hub road.
    board({"hub", "set", "2", "1", "1", "9", "33.5"});
    EXPECT_TRUE(postUntil("source=vorn-slot&vorn-slot-id=slot2vorn2slot1", kCardPage,
                          "ModuleTemp</div><div class=\"rTableCell\"><pre>33.5   (C)</pre>"))
        << page(kCardPage) << log();
    EXPECT_TRUE(has(page(kCardPage), "VORN 2 SLOT 1&nbsp;&nbsp;|&nbsp;&nbsp;VA-EDFA17</td>"));

    // A Major on that card colours its hub slot row, the add-on banner and
    // slot 2 in the status list (hub database every 10 s, masks every 20 s).
    board({"hub", "set", "2", "1", "1", "25", "MajorHiHi"});
    board({"hub", "alarm", "2", "1", "1", "0020"});
    EXPECT_TRUE(postUntil("source=vorn-slot&vorn-slot-id=slot2vorn2slot1", kCardPage,
                          "<div class=\"rTableSubject_major_alarm\">ModuleTempAlarm</div>",
                          kHubAlarmWait))
        << page(kCardPage) << log();
    EXPECT_TRUE(postUntil("source=vorn&vorn-id=2", kHubPage,
                          "<div class=\"rTableSubject_major_alarm\">Slot 1:</div>", kHubAlarmWait))
        << page(kHubPage);
    EXPECT_TRUE(has(page(kHubPage), "<div class=\"rTableSubject\">Slot 3:</div>"));
    EXPECT_TRUE(postUntil("source=slot&slot-id=2", kSlotPage,
                          "<td class=\"td_subject_major_alarm\">VORN 2</td>", kHubAlarmWait))
        << page(kSlotPage);
    EXPECT_TRUE(postUntil("source=system-status", kStatusPage,
                          "<div class=\"rTableSubject_major_alarm\">Slot 2:</div>", kHubAlarmWait))
        << page(kStatusPage);

    // The hub removed: its pages show Empty and its masks read 0 again.
    board({"hub", "pull", "2", "1"});
    EXPECT_TRUE(
        postUntil("source=vorn&vorn-id=2", kHubPage, "VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td>"))
        << page(kHubPage) << log();
    EXPECT_FALSE(has(page(kHubPage), "vorn2slot1.html"));
    EXPECT_TRUE(postUntil("source=vorn-slot&vorn-slot-id=slot2vorn2slot1", kCardPage,
                          "VORN 2 SLOT 1&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td>"))
        << page(kCardPage);
    EXPECT_TRUE(postUntil("source=slot&slot-id=2", kSlotPage,
                          "<td class=\"td_subject\">VORN 2</td>", kHubAlarmWait))
        << page(kSlotPage);
    EXPECT_TRUE(postUntil("source=system-status", kStatusPage,
                          "<div class=\"rTableSubject\">Slot 2:</div>", kHubAlarmWait))
        << page(kStatusPage);
}

// An eight-hub carrier: its banner links hub 1, whose page shows hub 1's
// cards and not those of another hub behind the same card; hub 2 is served
// as hub 1 is: its card, an alarm on it and its removal reach the craft, its
// pages and the SNMP agent (the stand-in's journal).
TEST_F(HubPagesTest, AnEightHubCarrierServesEachHub) {
    startChassis(kOndessa, false);
    ASSERT_FALSE(HasFailure());
    board({"plug", "3", "OH-PROXY8"});
    board({"hub", "plug", "3", "1"});
    board({"hub", "plug", "3", "2"});
    board({"hub", "card", "3", "1", "5", "VR-PIN"});
    board({"hub", "card", "3", "2", "7", "VA-EDFA17"});
    const std::string slot3 = "product/slots/slot3-contents.html";
    ASSERT_TRUE(postUntil("source=slot&slot-id=3", slot3, "name=\"vorn-id\" value=\"1\""))
        << page(slot3) << log();
    EXPECT_TRUE(has(page(slot3), ">VORN 1</td>")) << page(slot3);
    EXPECT_FALSE(has(page(slot3), "VORN 3")) << page(slot3);

    const std::string hub1 = "product/slots/vorn/vorn1-contents.html";
    ASSERT_TRUE(postUntil("source=get-vorn-page&vorn-id=1", hub1, "vorn1slot5.html"))
        << page(hub1) << log();
    EXPECT_TRUE(has(page(hub1), "href=\"/product/slots/vorn/vorn1slot5.html\" ><pre>VR-PIN</pre>"));
    EXPECT_TRUE(has(page(hub1), "Slot 7:</div>\n\t\t\t<div class=\"rTableCell\"><pre>Empty</pre>"))
        << "hub 2's card stays on hub 2";
    EXPECT_TRUE(has(page(hub1),
                    "<div class=\"rTableSubject\">SerialNum</div><div "
                    "class=\"rTableCell\"><pre>HUB31  </pre>"))
        << page(hub1);
    // Its reads go to the eight-hub card's own chassis slot.
    EXPECT_TRUE(has(page("product/slots/vorn/vorn1slot5.html"), "value=\"slot3vorn1slot5\""))
        << page("product/slots/vorn/vorn1slot5.html");
    EXPECT_TRUE(has(page("product/slots/vorn/vorn1slot5-contents.html"),
                    "VORN 1 SLOT 5&nbsp;&nbsp;|&nbsp;&nbsp;VR-PIN</td>"));

    // Hub 2 beside hub 1: its own banner, page and card, reads through slot 3.
    ASSERT_TRUE(postUntil("source=slot&slot-id=3", slot3, "name=\"vorn-id\" value=\"2\""))
        << page(slot3) << log();
    EXPECT_FALSE(has(page(slot3), "VORN 4")) << "an absent hub has no banner";
    const std::string hub2 = "product/slots/vorn/vorn2-contents.html";
    const std::string card2 = "product/slots/vorn/vorn2slot7-contents.html";
    ASSERT_TRUE(postUntil("source=vorn&vorn-id=2", hub2,
                          "href=\"/product/slots/vorn/vorn2slot7.html\" ><pre>VA-EDFA17</pre>"))
        << page(hub2) << log();
    EXPECT_TRUE(has(page(hub2), "Slot 5:</div>\n\t\t\t<div class=\"rTableCell\"><pre>Empty</pre>"))
        << "hub 1's card stays on hub 1";
    // A read that meets the supervision's exchange answers NA: asked again.
    EXPECT_TRUE(postUntil("source=vorn&vorn-id=2", hub2,
                          "<div class=\"rTableSubject\">SerialNum</div><div "
                          "class=\"rTableCell\"><pre>HUB32  </pre>"))
        << page(hub2);
    EXPECT_TRUE(has(page("product/slots/vorn/vorn2slot7.html"), "value=\"slot3vorn2slot7\""));

    Session& s =
        openSession(program("sim/launch/chassis"), {"login", "--root", root(), "--user", "admin"},
                    "Ondessa[slot-1] >", false);
    ASSERT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
    s.prompt = "Ondessa[slot-3] >";
    s.command("slot 3");
    // The session's housekeeping links the hub menu within its 3 s pass.
    ASSERT_TRUE(waitUntil([&] { return has(s.command("Vorn"), "Vorn 2 - VORN\r\n"); }, 20000ms))
        << s.output;
    s.prompt = "Ondessa[slot-3] >[vorn-2 slot-1] >";
    s.command("Vorn 2");
    s.prompt = "Ondessa[slot-3] >[vorn-2 slot-7] >";
    EXPECT_NE(s.command("slot 7").find("Slot 7 (VA-EDFA17) selected"), std::string::npos)
        << s.output;
    EXPECT_TRUE(
        waitUntil([&] { return has(s.command("Gain"), " Gain (dB):\r\n\t 14.0\r\n"); }, 20000ms))
        << s.output;

    // An alarm on hub 2's card: notified in the hub form to the craft and
    // the agent, and shown on the card's page, the hub's and the carrier's.
    const size_t from = s.output.size();
    board({"hub", "set", "3", "2", "7", "25", "MajorHiHi"});
    board({"hub", "alarm", "3", "2", "7", "0020"});
    EXPECT_TRUE(
        s.waitFor("Notification: slot 3 [Vorn 2 slot 7] ModuleTempAlarm[1] ", from, kHubAlarmWait))
        << s.output;
    // A notice of the label and the hub address of hub 2, hub slot 7.
    auto journaled = [&](const std::string& label, const std::string& value) {
        const std::string j = readFile(path(kSnmpdJournal));
        const std::string labelled = "attrLabel=\"" + label + "\"";
        for (size_t at = j.find("<Notify "); at != std::string::npos;
             at = j.find("<Notify ", at + 1)) {
            const std::string n = j.substr(at, j.find("/>", at) - at);
            if (has(n, labelled) && has(n, "value=\"" + value) &&
                has(n, "slot=\"3\" system=\"628\""))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return journaled("ModuleTempAlarm", ""); }, kHubAlarmWait))
        << readFile(path(kSnmpdJournal));
    EXPECT_TRUE(postUntil("source=vorn-slot&vorn-slot-id=slot3vorn2slot7", card2,
                          "<div class=\"rTableSubject_major_alarm\">ModuleTempAlarm</div>",
                          kHubAlarmWait))
        << page(card2) << log();
    EXPECT_TRUE(postUntil("source=vorn&vorn-id=2", hub2,
                          "<div class=\"rTableSubject_major_alarm\">Slot 7:</div>", kHubAlarmWait))
        << page(hub2);
    EXPECT_TRUE(postUntil("source=slot&slot-id=3", slot3,
                          "<td class=\"td_subject_major_alarm\">VORN 2</td>", kHubAlarmWait))
        << page(slot3);

    // Hub 2 pulled: the craft lists it Empty, the agent is told, its page
    // shows Empty.
    board({"hub", "pull", "3", "2"});
    s.prompt = "Ondessa[slot-3] >";
    s.command("exit");
    EXPECT_TRUE(
        waitUntil([&] { return has(s.command("Vorn"), "Vorn 2 - Empty\r\n"); }, kHubAlarmWait))
        << s.output;
    EXPECT_TRUE(waitUntil([&] { return journaled("CardPresence", "Empty"); }))
        << readFile(path(kSnmpdJournal));
    EXPECT_TRUE(
        postUntil("source=vorn&vorn-id=2", hub2, "VORN 2&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td>"))
        << page(hub2);
    EXPECT_FALSE(has(page(hub2), "vorn2slot7.html"));
}

// The hub pages in a headless browser (tests/browser/hubpages.mjs), the
// hub filled by the launcher's hub option.
TEST_F(HubPagesTest, InABrowser) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "a browser session over hub values read through the server does not fit "
                        "the sanitizer's slow-down; the same daemons run under it in the other "
                        "hub page tests";
    const std::string script = ZELV_SOURCE_DIR "/tests/browser/hubpages.mjs";
    ASSERT_EQ(::access(ZELV_SOURCE_DIR "/tests/browser/node_modules/playwright-core", F_OK), 0)
        << "playwright-core is missing: run scripts/setup";
    ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup";
    const std::string password = "Web-pw.42";
    launchOptions = {"--hub", "2/1=1:VA-EDFA17,3:VA-EDFA17:2,6:VR-PIN"};
    Proc& l =
        startChassis(kOndessa, false, {"2=OH-PROXY"}, {}, {{"ZELV_ADMIN_PASSWORD", password}});
    ASSERT_FALSE(HasFailure());
    const std::string head = "  web pages:      ";
    const std::string said = out(l);
    const size_t at = said.find(head);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string url = said.substr(at + head.size(), said.find('\n', at) - at - head.size());

    // The carrier's page exists, with its hub, once the slot monitor found it.
    ASSERT_TRUE(waitUntil(
        [&] { return has(page("product/slots/_slot2-contents.html"), "value=\"get-vorn-page\""); },
        kHubPageWait))
        << log();

    addDir("/home");
    const std::string shots = std::string(ZELV_BUILD_DIR) + "/tests/browser-shots";
    Proc& b = start("/usr/bin/node",
                    {script, url, program("sim/boardsim/boardctl"), root(), shots,
                     path("/home/chromium"), "2", "2", "1", "VA-EDFA17", "admin:" + password},
                    {{"HOME", path("/home")}});
    EXPECT_EQ(waitExit(b, 270000ms), 0) << out(b) << err(b) << log();
    std::cout << out(b);
}

}  // namespace
