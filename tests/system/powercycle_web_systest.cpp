// A power cycle from a craft session's reboot: the launcher ends the craft
// session, which says so, as a reboot ends every login. And the web address
// after it: a chassis in the test's namespaces serves its pages on the HTTP
// server's own port, a new one at each boot, and the launcher prints the
// address again when it changed, so the last address it printed is the one
// that answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "chassis.h"
#include "harness.h"
#include "platform/fd.h"
#include "session.h"

namespace {

using systest::ChassisTest;
using systest::kMorvessa;
using systest::program;
using systest::readFile;
using systest::Session;
using namespace std::chrono_literals;

// The address on the launcher's last "web pages:" line, or "".
std::string lastPrintedAddress(const std::string& output) {
    static const std::string kLine = "web pages:";
    const size_t at = output.rfind(kLine);
    if (at == std::string::npos) return "";
    const size_t from = output.find_first_not_of(' ', at + kLine.size());
    return output.substr(from, output.find_first_of(" \n", from) - from);
}

// True when a TCP connection to the port of "http://127.0.0.1:PORT/" opens.
bool accepts(const std::string& url) {
    static const std::string kHost = "http://127.0.0.1:";
    if (url.rfind(kHost, 0) != 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(std::atoi(url.c_str() + kHost.size())));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

class PowerCycleWebTest : public ChassisTest {};

TEST_F(PowerCycleWebTest, TheLastPrintedWebAddressAnswersAfterAPowerCycle) {
    startChassis(kMorvessa, false);
    ASSERT_FALSE(HasFailure());
    const std::string before = lastPrintedAddress(out(*launcher));
    ASSERT_TRUE(accepts(before)) << out(*launcher);

    Session& craft = openSession(program("sim/launch/chassis"), {"login", "--root", root()},
                                 "Morvessa[slot-1] >", false);
    ASSERT_TRUE(craft.waitFor(craft.prompt, 0, 20000ms)) << craft.output;
    const size_t from = craft.output.size();
    const auto rebooted = std::chrono::steady_clock::now();
    craft.type("reboot now\n");
    EXPECT_TRUE(craft.waitFor("chassis: the chassis power-cycled (reboot (", from, 15000ms))
        << craft.output << out(*launcher);
    EXPECT_EQ(craft.waitExit(15000ms - std::chrono::duration_cast<systest::Ms>(
                                           std::chrono::steady_clock::now() - rebooted)),
              128 + SIGKILL)
        << craft.output;
    EXPECT_NE(out(*launcher).find("  1 craft session ended"), std::string::npos) << out(*launcher);
    ASSERT_TRUE(waitForOutput(*launcher, "chassis: up again after the power cycle", 60000ms))
        << out(*launcher);
    const std::string url = readFile(path("/var/run/httpd.url"));
    const std::string now = url.substr(0, url.find('\n'));
    EXPECT_TRUE(systest::waitUntil([&] { return lastPrintedAddress(out(*launcher)) == now; }))
        << now << " not printed:\n"
        << out(*launcher);
    EXPECT_TRUE(accepts(now)) << out(*launcher);
    EXPECT_EQ(stopChassis(), 0) << out(*launcher);
}

}  // namespace
