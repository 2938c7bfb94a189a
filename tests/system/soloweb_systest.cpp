// The web server of the single-unit chassis (http-solo) on a virtual SOLO
// chassis brought up by the launcher: form posts on 127.0.0.1 port 4000
// answered as on a one-slot chassis without slot or hub pages, the unit's
// module read through the common table, and the pages in a headless
// browser at the printed address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "chassis.h"
#include "harness.h"
#include "webpost.h"

namespace {

using namespace systest;

constexpr const char* kPassword = "Solo-pw.42";
constexpr const char* kSep = " &nbsp;&nbsp;|&nbsp;&nbsp; ";

std::string posted(const std::string& text) {
    return postForm(text).value_or("<closed>");
}

class SoloWebTest : public ChassisTest {
   protected:
    // The chassis in the test's namespaces (its port 4000 and the printed
    // address reachable from here), the module's values set.
    Proc& up() {
        Proc& l = startChassis(kSolo, false, {}, {}, {{"ZELV_ADMIN_PASSWORD", kPassword}});
        if (HasFailure()) return l;
        EXPECT_NE(log().find("http-solo serving"), std::string::npos) << log();
        EXPECT_EQ(board({"set", "1", "2", "27.5", "27.0"}), "OK\n");
        EXPECT_EQ(board({"set", "1", "15", "17.5"}), "OK\n");
        EXPECT_EQ(board({"set", "1", "44", "6.0"}), "OK\n");
        return l;
    }
    // A readback of the module through the web server, asked until it
    // shows the value set: a request that meets a supervision exchange is
    // answered "NA", and the line card keeps the module's earlier value
    // fresh for 11 s.
    std::string readback(const std::string& post, const std::string& want) {
        std::string got;
        waitUntil(
            [&] {
                got = posted(post);
                return got == want;
            },
            30000ms);
        return got;
    }
    std::string page(const std::string& name) {
        return readFile(path("/var/www/html/product/" + name));
    }
};

TEST_F(SoloWebTest, PostsOnPort4000) {
    up();
    ASSERT_FALSE(HasFailure());
    // Written at start for the server's own login (root, all rights):
    // settable rows of codes below 200, with their Submit buttons; the
    // module's rows are read only on a single unit.
    const std::string command = page("system-command.html");
    EXPECT_NE(command.find("<form name=\"hostname\""), std::string::npos);
    EXPECT_EQ(command.find("<form name=\"Gain\""), std::string::npos);
    EXPECT_EQ(command.find("<form name=\"Attenuation\""), std::string::npos);
    EXPECT_EQ(command.find("<form name=\"LaserTemp\""), std::string::npos);
    EXPECT_NE(command.find("value=\"Submit\" name=\"Submit-System\""), std::string::npos);
    const struct {
        const char* post;
        const char* reply;
    } cases[] = {
        {"source=vorn&vorn-id=1", "Unknown request"},
        {"source=vorn-slot&vorn-slot-id=slot1vorn1slot1", "Unknown request"},
        {"source=slot&slot-id=1", "reply&source=slot&slot-id=0"},
        {"source=slot", "reply&source=slot&slot-id=0"},
        {"source=get-slot-page&slot-id=1", "reply&source=get-slot-page&slot-id=1"},
        {"source=system-status-alarm-slot", "reply&source=system-status"},
        {"source=slot-command&slot-id=2&command-name=LaserTemp&Submit=Readback&ifIndex=1",
         "LaserTemp &nbsp;&nbsp;|&nbsp;&nbsp; Command processing failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posted(std::string(c.post) + "&username=admin"), c.reply) << c.post;
    // No slot page is written on a single unit.
    EXPECT_EQ(page("slots/slot1-contents.html"), "");
    EXPECT_EQ(page("slots/_slot1-contents.html"), "");

    // Every command goes through the common table: the module's rows as
    // the command page posts them (slot 0), and as a slot command of the
    // unit's one slot with a channel index (a row of code 200 and up).
    const std::string gain = "Gain" + std::string(kSep) + "17.5 dB";
    EXPECT_EQ(readback("source=system-command&slot-id=0&command-name=Gain&Submit-System=Readback"
                       "&username=admin",
                       gain),
              gain);
    const std::string att = "Attenuation" + std::string(kSep) + "6.0 dB";
    EXPECT_EQ(readback("source=slot-command&slot-id=1&command-name=Attenuation&Submit=Readback"
                       "&ifIndex=1&username=admin",
                       att),
              att);

    // A user the user table does not hold gets no reply at all.
    EXPECT_EQ(postForm("source=gateway&username=nobody"), std::nullopt);
    EXPECT_EQ(postForm("source=system-status"), std::nullopt);

    // The status contents page shows the module's values once rewritten.
    EXPECT_TRUE(waitUntil(
        [&] {
            return posted("source=system-status&username=admin") == "reply&source=system-status" &&
                   page("system-status-contents.html").find("[2] 27.0") != std::string::npos;
        },
        30000ms))
        << page("system-status-contents.html");
}

// In a browser at the printed address: the Readback of a setting on the
// system command page, and the module's values on the status page.
TEST_F(SoloWebTest, InABrowserAReadbackAndTheStatusPageShowModuleValues) {
    const std::string script = ZELV_SOURCE_DIR "/tests/browser/solo.mjs";
    ASSERT_EQ(::access(ZELV_SOURCE_DIR "/tests/browser/node_modules/playwright-core", F_OK), 0)
        << "playwright-core is missing: run scripts/setup";
    ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup";
    Proc& l = up();
    ASSERT_FALSE(HasFailure());
    const std::string head = "  web pages:      ";
    const std::string said = out(l);
    const size_t at = said.find(head);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string url = said.substr(at + head.size(), said.find('\n', at) - at - head.size());

    addDir("/home");
    Proc& b = start("/usr/bin/node",
                    {script, url, "admin", kPassword, path("/home/chromium"), "chassis",
                     "SA-EDFA20", "[2] 27.0"},
                    {{"HOME", path("/home")}});
    ASSERT_EQ(waitExit(b, 120000ms), 0) << out(b) << err(b) << log();
    const std::string seen = out(b);
    EXPECT_NE(seen.find("reply: chassis | SA-EDFA20\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("status: "), std::string::npos) << seen;
    std::cout << seen;
}

}  // namespace
