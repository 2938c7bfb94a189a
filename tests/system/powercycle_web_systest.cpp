// The web address after a power cycle: a chassis in the test's namespaces
// serves its pages on the HTTP server's own port, a new one at each boot,
// and the launcher prints the address again when it changed, so the last
// address it printed is the one that answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "chassis.h"
#include "harness.h"
#include "platform/fd.h"
#include "standins.h"

namespace {

using systest::ChassisTest;
using systest::kMorvessa;
using systest::readFile;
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

    addFile(kRebootMarker, "reboot\n");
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
