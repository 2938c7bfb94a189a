/*
 * Lets a test act as another local account against a running chassis. The socket helpers build on
 * each other: exchange connects, sends once and collects the answer until the other end closes,
 * and runAs can run such a call in a forked child of a different uid and pipe its text back.
 * Holder keeps a child alive across test steps, with one pipe for its ready byte and another whose
 * closing lets it go. The fixture starts the chassis, adds accounts through craft sessions and
 * reads back state to compare. Failures of the socket and child helpers come back as bracketed
 * texts, not exceptions.
 */
#include "local_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace systest {

plat::Fd connectLoopback(uint16_t port) {
    plat::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd.reset();
    return fd;
}

std::string replyUntilClosed(int fd, Ms within) {
    using Clock = std::chrono::steady_clock;
    std::string reply;
    // The deadline is fixed once and each poll gets only the rest: with 30000 ms allowed and 12000
    // gone, the next poll waits 18000. A peer that trickles bytes cannot extend it, and on a
    // time-out the partial reply is dropped.
    const auto end = Clock::now() + within;
    for (;;) {
        auto left = std::chrono::duration_cast<Ms>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return "(no end of the reply)";
        char part[256];
        ssize_t n = ::recv(fd, part, sizeof part, 0);
        if (n <= 0) return reply;
        reply.append(part, size_t(n));
    }
}

std::string exchange(uint16_t port, const std::string& bytes) {
    plat::Fd fd = connectLoopback(port);
    if (!fd) return "(no connection)";
    if (::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return kNoReply;
    std::string reply = replyUntilClosed(fd.get(), 30000ms);
    return reply.empty() ? kNoReply : reply;
}

std::string craftLine(const std::string& line) {
    std::string b = line;
    // Pads with NUL bytes, so a 20-character line gains 480 of them; a line over 500 is cut.
    b.resize(500, '\0');
    return b;
}

std::string runAs(uid_t uid, bool groupRoot, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "(no pipe)";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (!becomeAccount(uid, groupRoot)) _exit(127);
        std::string r = body();
        _exit(::write(out[1], r.data(), r.size()) == ssize_t(r.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string r;
    char part[256];
    // Reading comes before waitpid, since a child with more text than the pipe holds would block
    // in write and never exit. End of file arrives only because the parent has closed its own
    // write end.
    for (ssize_t n; (n = ::read(out[0], part, sizeof part)) > 0;) r.append(part, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? r : "(child failed)";
}

bool HolderEnd::ready(char byte) const {
    return ::write(readyFd, &byte, 1) == 1;
}

void HolderEnd::awaitRelease(int timeoutMs) const {
    // Nothing is ever written to this pipe: the test's close shows up as a hang-up, which poll
    // reports whatever events were asked for.
    pollfd p{releaseFd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
    }
}

Holder::Holder(const std::function<int(const HolderEnd&)>& body) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        _exit(body(HolderEnd{ready[1], release[0]}));
    }
    ::close(ready[1]);
    ::close(release[0]);
    ready_.reset(ready[0]);
    release_.reset(release[1]);
}

Holder::~Holder() {
    release();
}

char Holder::ready() {
    char byte = '\0';
    if (pid_ > 0 && ::read(ready_.get(), &byte, 1) != 1) byte = '\0';
    return byte;
}

int Holder::release() {
    // Must precede waitpid: a child in awaitRelease without a limit ends only after this close.
    release_.reset();
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, 0);
    // Makes a second call, such as the destructor's, return -1 without waiting again.
    pid_ = -1;
    return done > 0 ? status : -1;
}

std::string LocalPeerTest::pw(const std::string& pair) {
    return "/bin/echo echo " + pair + " |/usr/sbin/chpasswd chpasswd -m MD5";
}

void LocalPeerTest::SetUp() {
    WebChassisTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "plays other accounts: needs root";
    startChassis(kMorvessa, false, {}, {}, {{"ZELV_ADMIN_PASSWORD", kAdminPassword}});
    ASSERT_FALSE(HasFailure());
}

Session& LocalPeerTest::craft(const std::string& user) {
    Session& s = openSession(program("sim/launch/chassis"),
                             {"login", "--root", root(), "--user", user}, kPrompt, false);
    EXPECT_TRUE(s.waitFor(kPrompt, 0, 20000ms)) << s.output;
    return s;
}

void LocalPeerTest::addViewerAndOperator() {
    Session& s = craft();
    EXPECT_NE(s.commandWithPassword("UserPassword add viewer r", "View-pw.12", 20000ms)
                  .find("Successful"),
              std::string::npos);
    EXPECT_NE(s.commandWithPassword("UserPassword add oper2 rw", "Oper-pw.34", 20000ms)
                  .find("Successful"),
              std::string::npos);
}

uid_t LocalPeerTest::uidOf(const std::string& name) {
    const std::string passwd = readFile(path("/etc/passwd"));
    for (size_t at = 0; at < passwd.size();) {
        size_t end = passwd.find('\n', at);
        std::string line = passwd.substr(at, end - at);
        // The colon is part of the match, so "oper" does not find the line of "oper2".
        if (line.rfind(name + ":", 0) == 0) {
            // Skips the password field: in "viewer:x:1001:0" the search starts at 7, finds the
            // colon at 8, and stoul reads 1001 from 9 up to the next colon.
            size_t uidAt = line.find(':', name.size() + 1) + 1;
            return uid_t(std::stoul(line.substr(uidAt)));
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ADD_FAILURE() << name << " has no account";
    return 0;
}

std::string LocalPeerTest::contact() {
    WebAnswer a = webPost(adminLogin(),
                          "source=system-command&slot-id=0&command-name=SysContact"
                          "&Submit-System=Readback");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body;
}

std::string LocalPeerTest::stored() {
    return readFile(path("/etc/passwd")) + "--\n" + readFile(path("/etc/zelv/httpd.passwd")) +
           "--\n" + readFile(path("/mnt/user1/passwd"));
}

}  // namespace systest
