// The hub pages on a whole virtual chassis: an Ondessa chassis with a
// one-hub proxy card in slot 2 and a hub of three cards, one of them two
// slots wide; the add-on banner, the hub contents page and the hub-slot
// pages, asked for as the CGI program asks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "board.h"
#include "chassis.h"

namespace {

using namespace systest;

constexpr Ms kPageWait = 90000ms;

std::optional<std::string> post(const std::string& text, Ms timeout = 30000ms) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
            char buf[512];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                if (n == 0 && !got.empty()) reply = got;
                break;
            }
            got.append(buf, size_t(n));
        }
    }
    ::close(fd);
    return reply;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class HubPagesTest : public ChassisTest {
   protected:
    std::string page(const std::string& name) { return readFile(path("/var/www/html/" + name)); }
};

TEST_F(HubPagesTest, AOneHubCarrierShowsItsHubAndHubSlots) {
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
        kPageWait))
        << page("product/slots/_slot2-contents.html") << log();
    EXPECT_TRUE(has(page("product/slots/_slot2-contents.html"), ">VORN 2</td>"));

    ASSERT_TRUE(waitUntil(
        [&] {
            post("source=get-vorn-page&vorn-id=2&username=admin");
            return has(page("product/slots/vorn/vorn2-contents.html"), "vorn2slot6.html");
        },
        kPageWait))
        << page("product/slots/vorn/vorn2-contents.html") << log();
    const std::string hub = page("product/slots/vorn/vorn2-contents.html");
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
}

}  // namespace
