// A local uid that holds the web server's request port 4000 or the
// privileged command service's port 4001 before the boot: the program of
// that port cannot bind it and the launcher reports the boot failed (never
// "chassis up."), and the CGI program sends the holder no post.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "chassis.h"
#include "harness.h"
#include "local_peer.h"

namespace {

using namespace systest;

struct HeldPort {
    uint16_t port;
    const char* step;  // the boot step of the program that binds it
};

class PortHolderTest : public ChassisTest, public ::testing::WithParamInterface<HeldPort> {
   protected:
    static constexpr uid_t kNobody = 65534;
    pid_t holder = -1;
    int heard = -1;  // what the holder received, until it ends

    void TearDown() override {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        if (heard >= 0) ::close(heard);
        ChassisTest::TearDown();
    }
    // Uid 65534 listening on 127.0.0.1:port, passing on every byte that
    // reaches it; false when it cannot.
    bool holdPort(uint16_t port) {
        int ready[2], got[2];
        if (::pipe(ready) != 0 || ::pipe(got) != 0) return false;
        holder = ::fork();
        if (holder == 0) {
            ::close(ready[0]);
            ::close(got[0]);
            // The socket is made as that uid: its owner is its maker.
            const bool nobody = becomeAccount(kNobody, false);
            plat::Fd l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            // Bound whatever an earlier chassis' connections left in TIME_WAIT.
            const int on = 1;
            ::setsockopt(l.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            char ok = nobody && l &&
                              ::bind(l.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                              ::listen(l.get(), 16) == 0
                          ? 'y'
                          : 'n';
            (void)!::write(ready[1], &ok, 1);
            for (;;) {
                plat::Fd c(::accept4(l.get(), nullptr, nullptr, SOCK_CLOEXEC));
                const std::string reply = "reply&source=attack";
                (void)!::send(c.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
                char buf[512];
                ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
                if (n > 0) (void)!::write(got[1], buf, size_t(n));
            }
        }
        ::close(ready[1]);
        ::close(got[1]);
        heard = got[0];
        char ok = 'n';
        const bool made = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
        return made;
    }
    // What reached the holder so far.
    std::string heardSoFar() {
        std::string text;
        pollfd p{heard, POLLIN, 0};
        char buf[512];
        while (::poll(&p, 1, 0) > 0) {
            ssize_t n = ::read(heard, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        return text;
    }
    // The CGI program's answer to a logged-in administrator's form post.
    std::string cgiPost(const std::string& body) {
        Proc& p = start(program("sim/httpd/http-server-cgi"), {},
                        {{"REQUEST_METHOD", "POST"},
                         {"REMOTE_USER", "admin"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", std::to_string(body.size())}});
        EXPECT_TRUE(send(p, body));
        closeStdin(p);
        EXPECT_EQ(waitExit(p), 0) << err(p);
        return out(p);
    }
};

TEST_P(PortHolderTest, AHeldPortFailsTheBootAndGetsNoPost) {
    const HeldPort& h = GetParam();
    ASSERT_TRUE(holdPort(h.port)) << "cannot hold port " << h.port;
    Proc& l = start(program("sim/launch/chassis"),
                    {"start", "--type", kMorvessa.type, "--root", root(), "--no-namespace"});
    EXPECT_TRUE(waitUntil([&] { return !running(l); }, 60000ms)) << out(l);
    const std::string shown = out(l);
    EXPECT_EQ(shown.find("chassis up."), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(h.step) + " "), std::string::npos) << shown;
    EXPECT_NE(shown.find("FAILED"), std::string::npos) << shown;

    // The web server's client, the CGI program: no post reaches a holder of
    // port 4000, and no page comes of its reply.
    const std::string page = cgiPost(
        "source=system-command&slot-id=0&command-name=SysContact&Submit-System=Set"
        "&cvalue=s3cret-contact");
    EXPECT_EQ(page.find("attack"), std::string::npos) << page;
    EXPECT_NE(page.find("Status: 502"), std::string::npos) << page;
    EXPECT_EQ(heardSoFar(), "");
}

INSTANTIATE_TEST_SUITE_P(Ports, PortHolderTest,
                         ::testing::Values(HeldPort{4000, "http"}, HeldPort{4001, "server"}),
                         [](const auto& info) { return "Port" + std::to_string(info.param.port); });

}  // namespace
