// What the outside HTTP server serves while the web server rewrites its
// pages: the slot page fetched after a setting shows the value the module
// took, and a hub page fetched while it is rewritten is always whole.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "chassis.h"
#include "webpost.h"

namespace {

using namespace systest;

constexpr const char* kPublishPassword = "Web-pw.44";
const std::string kPublishLogin = std::string("admin:") + kPublishPassword;
constexpr Ms kPublishPageWait = 60000ms;

class WebPublishTest : public WebChassisTest {
   protected:
    Proc& startWithLogin(const std::vector<std::string>& cards) {
        return startChassis(kOndessa, false, cards, {},
                            {{"ZELV_ADMIN_PASSWORD", kPublishPassword}});
    }
};

// A page as the outside HTTP server answered it: whole when it is answered
// with 200 and ends as every page ends.
bool wholePage(const WebAnswer& a) {
    const std::string end = "</html>\n";
    return a.status == 200 && a.body.size() >= end.size() &&
           a.body.compare(a.body.size() - end.size(), end.size(), end) == 0;
}

// Each setting as a slot form posts it, alternating values, the slot page
// fetched just before (as the browser shows it) and again after the 303:
// the page shows what the module now holds.
TEST_F(WebPublishTest, ThePageAfterASettingShowsTheValueSet) {
    startWithLogin({"5=OA-EDFA17"});
    ASSERT_FALSE(HasFailure());
    const std::string shown = "/product/slots/slot5-contents.html";
    ASSERT_TRUE(postUntil("source=slot&slot-id=5", shown.substr(1), "GainSet"))
        << page(shown.substr(1)) << log();
    struct Setting {
        const char* label;
        int opcode;
        int index;
        const char* value;
        const char* module;  // what the module then holds
        const char* row;     // the value cell of the page
    };
    const Setting settings[] = {
        {"GainSet", 56, 1, "19.0", "19.0", "<pre>19.0   (dB)</pre>"},
        {"GainSet", 56, 1, "20.5", "20.5", "<pre>20.5   (dB)</pre>"},
        {"Attenuation", 44, 1, "3.0", "3.0 0.0", "<pre>[1] 3.0  [2] 0.0   (dB)</pre>"},
        {"GainSet", 56, 1, "19.0", "19.0", "<pre>19.0   (dB)</pre>"},
        {"Attenuation", 44, 2, "6.0", "3.0 6.0", "<pre>[1] 3.0  [2] 6.0   (dB)</pre>"},
        {"Mode", 50, 1, "0", "0", "<pre>0  </pre>"},
        {"GainSet", 56, 1, "15.5", "15.5", "<pre>15.5   (dB)</pre>"},
        {"Mode", 50, 1, "1", "1", "<pre>1  </pre>"},
    };
    for (const Setting& s : settings) {
        const std::string label = s.label, v = s.value;
        ASSERT_EQ(webGet(kPublishLogin, shown).status, 200);
        const WebAnswer posted =
            webPost(kPublishLogin, "slot-id=5&source=slot-command&command-name=" + label +
                                       "&ifIndex=" + std::to_string(s.index) + "&amount=" + v +
                                       "&cvalue=" + v + "&Submit=Submit");
        EXPECT_EQ(posted.status, 303) << posted.body;
        ASSERT_EQ(board({"get", "5", std::to_string(s.opcode)}),
                  std::string("OK ") + s.module + "\n");
        const WebAnswer after = webGet(kPublishLogin, shown);
        EXPECT_TRUE(has(after.body, "<div class=\"rTableSubject\">" + label +
                                        "</div>\n\t\t\t<div class=\"rTableCell\" >" + s.row))
            << label << " " << v << ":\n"
            << after.body;
    }
}

// An eight-hub card with a hub alarm: for a few seconds the hub pages are
// rewritten over and over (the hub page's Refresh, and the refresh of every
// slot page that an alarm page post starts), while the hub's pages are
// fetched as fast as the HTTP server answers. Every answer is a whole page.
TEST_F(WebPublishTest, AHubPageFetchedWhileItIsRewrittenIsWhole) {
    launchOptions = {"--hub", "3/1=2:VA-EDFA17"};
    startWithLogin({"3=OH-PROXY8"});
    ASSERT_FALSE(HasFailure());
    board({"hub", "set", "3", "1", "2", "25", "Major"});
    board({"hub", "alarm", "3", "1", "2", "0020"});
    const std::vector<std::string> pages = {"/product/slots/vorn/vorn1-contents.html",
                                            "/product/slots/vorn/vorn1.html",
                                            "/product/slots/vorn/vorn1slot2-contents.html"};
    ASSERT_TRUE(
        postUntil("source=vorn&vorn-id=1", pages[0].substr(1), "vorn1slot2.html", kPublishPageWait))
        << page(pages[0].substr(1)) << log();
    // The frame page comes with the carrier's slot page, written once the
    // slot monitor found the card.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const std::string& p : pages)
                if (!wholePage(webGet(kPublishLogin, p))) return false;
            return true;
        },
        kPublishPageWait))
        << log();

    // Cleared by the posts at their end, or by the fetches at a broken page.
    std::atomic<bool> rewriting{true};
    std::string broken;
    std::thread posts([&] {
        const auto end = std::chrono::steady_clock::now() + 6s;
        while (rewriting && std::chrono::steady_clock::now() < end) {
            webPost(kPublishLogin, "source=system-alarm");
            webPost(kPublishLogin, "source=vorn&vorn-id=1");
        }
        rewriting = false;
    });
    while (rewriting)
        for (const std::string& p : pages) {
            const WebAnswer a = webGet(kPublishLogin, p);
            if (wholePage(a)) continue;
            broken = p + " (" + std::to_string(a.status) + ", " + std::to_string(a.body.size()) +
                     " bytes):\n" + a.body;
            rewriting = false;
            break;
        }
    posts.join();
    EXPECT_TRUE(broken.empty()) << broken;
}

}  // namespace
