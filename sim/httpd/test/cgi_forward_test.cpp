// Forwarding one post to a stand-in of the request server on a loopback
// port of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "cgi.h"
#include "platform/fd.h"

namespace {

using namespace std::chrono_literals;

// Accepts one connection, does one read as the request server does, and
// hands the text to serve, which answers on the descriptor (or not).
class FakeRequestServer {
   public:
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept has not been reached yet.
    explicit FakeRequestServer(std::function<void(int, const std::string&)> serve) {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Zeroing leaves the port at 0, which lets the kernel pick a free one; getsockname then
        // tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_.get(), 4), 0);
        EXPECT_EQ(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, serve] {
            plat::Fd c(::accept(fd_.get(), nullptr, nullptr));
            if (!c) return;
            char buf[256];
            // One read only: a post sent in several writes could arrive here cut short, and the
            // comparison of the text would show it.
            ssize_t n = ::read(c.get(), buf, sizeof buf);
            serve(c.get(), n > 0 ? std::string(buf, size_t(n)) : "");
        });
    }
    // The shutdown wakes a thread still blocked in accept when no client came. The join then waits
    // for serve to return, so a serve that blocks must be released before the server is destroyed.
    ~FakeRequestServer() {
        ::shutdown(fd_.get(), SHUT_RDWR);
        thread_.join();
    }
    unsigned short port() const { return port_; }

   private:
    plat::Fd fd_;
    unsigned short port_ = 0;
    std::thread thread_;
};

void say(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

TEST(CgiForwardPost, SendsThePostInOneWriteAndReturnsTheWholeReply) {
    // Both outlive the inner block, whose end joins the server's thread; only then is got read,
    // with no race against the lambda that fills it.
    std::string got, reply;
    {
        FakeRequestServer srv([&](int fd, const std::string& text) {
            got = text;
            // The reply comes in two writes, so the client has to keep reading until the
            // connection closes to get all of it.
            say(fd, "Hostname &nbsp;&nbsp;|");
            say(fd, "&nbsp;&nbsp; zelv");
        });
        EXPECT_EQ(cgi::forwardPost("username=admin&source=x", srv.port(), 5000ms, reply),
                  cgi::Forward::Reply);
    }
    EXPECT_EQ(got, "username=admin&source=x");
    EXPECT_EQ(reply, "Hostname &nbsp;&nbsp;|&nbsp;&nbsp; zelv");
}

TEST(CgiForwardPost, TellsARefusalFromNoAnswer) {
    std::string reply;
    {
        FakeRequestServer srv([](int, const std::string&) {});  // closes without a reply
        EXPECT_EQ(cgi::forwardPost("username=nobody", srv.port(), 5000ms, reply),
                  cgi::Forward::NoReply);
    }
    unsigned short unused;
    {
        FakeRequestServer srv([](int, const std::string&) {});
        // Takes a port that was just in use and whose listener is gone after this block, so the
        // next connection to it is refused. The call below gives the server the one connection it
        // waits for.
        unused = srv.port();
        cgi::forwardPost("x", unused, 5000ms, reply);
    }
    EXPECT_EQ(cgi::forwardPost("x", unused, 5000ms, reply), cgi::Forward::NoAnswer);

    // A server that takes the post but never answers: the deadline ends it.
    plat::Fd hold[2];
    {
        // The pipe keeps the silent server's thread waiting while the client runs into its
        // deadline. It is declared before the server, so it still exists when the server's
        // destructor joins the thread.
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        hold[0].reset(p[0]);
        hold[1].reset(p[1]);
    }
    FakeRequestServer silent([&](int, const std::string&) {
        char c;
        (void)!::read(hold[0].get(), &c, 1);  // until the test lets it go
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cgi::forwardPost("x", silent.port(), 300ms, reply), cgi::Forward::NoAnswer);
    // The bound is far above the 300 ms deadline, so a slow machine passes but a client that
    // ignores the deadline does not.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // Closing the write end gives the blocked read its end of file. Without it the join in the
    // server's destructor would never return.
    hold[1].reset();
}

TEST(CgiForwardPost, KeepsABoundedReply) {
    std::string reply;
    FakeRequestServer srv([](int fd, const std::string&) {
        // The client may stop reading at kReplyMax and close; MSG_NOSIGNAL keeps the late send
        // from ending the test process with SIGPIPE, and its result does not matter.
        std::string big(cgi::kReplyMax + 1000, 'r');
        (void)!::send(fd, big.data(), big.size(), MSG_NOSIGNAL);
    });
    EXPECT_EQ(cgi::forwardPost("x", srv.port(), 5000ms, reply), cgi::Forward::Reply);
    // A cut reply still counts as Reply and holds exactly the first kReplyMax bytes.
    EXPECT_EQ(reply, std::string(cgi::kReplyMax, 'r'));
}

}  // namespace
