// The raw road of one request between forked relays (rawchain.h).
#include "rawchain.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace bench {

namespace fs = std::filesystem;

// Queues, folder and terminal must exist before the first fork, since the children know them only
// through their inherited copy of this object. After a false return, whatever was made so far is
// left to the destructor.
bool RawChain::up(const std::string& text, const RawChainShape& shape) {
    c_ = shape;
    for (int& q : q_) {
        q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        if (q < 0) return false;
    }
    std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-chain-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    dir_ = tmpl;
    msg_.type = MSG_TYPE_REQUEST;
    std::snprintf(msg_.text, sizeof msg_.text, "%s", text.c_str());
    // The length includes the closing NUL but not the type field, as msgsnd wants it: a text of 20
    // characters travels as 21 bytes.
    len_ = std::strlen(msg_.text) + 1;
    if (c_.serial) {
        if (!openPty()) return false;
        return fork1([&] { serverRelay(); }) && fork1([&] { serialRelay(); }) &&
               fork1([&] { serialEcho(); });
    }
    return fork1([&] { serverRelay(); }) && fork1([&] { lineCardRelay(); }) &&
           fork1([&] { moduleEcho(); });
}
// Only the length of the answer is compared. The relays hand the request's own text back, so it
// must return with len_ bytes.
bool RawChain::roundTrip() {
    CommMsg back;
    return msgsnd(q_[0], &msg_, len_, 0) == 0 &&
           msgrcv(q_[3], &back, sizeof back.text, 0, 0) == (ssize_t)len_;
}
RawChain::~RawChain() {
    for (int q : q_)  // ends the relays' receives
        if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    for (pid_t p : pids_) {
        // Each child is reaped before the next is signalled, and the folder goes only when no
        // relay uses its sockets any more.
        kill(p, SIGTERM);  // the echo waits on its socket
        waitpid(p, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

sockaddr_un RawChain::addr(const char* name) const {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", dir_.c_str(), name);
    return a;
}
int RawChain::boundSocket(const char* name) const {
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = addr(name);
    // A socket file left under this name would make bind fail.
    unlink(a.sun_path);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return s;
}
// The child never returns to the caller. It leaves by _exit, so no destructor runs in it and the
// queues and folder shared with the parent survive.
bool RawChain::fork1(const std::function<void()>& body) {
    pid_t p = fork();
    if (p < 0) return false;
    if (p == 0) {
        body();
        _exit(0);
    }
    pids_.push_back(p);
    return true;
}
// Holds one request at a time: the next stays in q_[0] until the answer to the current one has
// gone out. A removed queue fails the call and ends the relay.
void RawChain::serverRelay() {
    CommMsg m;
    for (;;) {
        ssize_t n = msgrcv(q_[0], &m, sizeof m.text, 0, 0);
        if (n < 0 || msgsnd(q_[1], &m, (size_t)n, 0) != 0) return;
        n = msgrcv(q_[2], &m, sizeof m.text, 0, 0);
        if (n < 0 || msgsnd(q_[3], &m, (size_t)n, 0) != 0) return;
    }
}
void RawChain::lineCardRelay() {
    // The relay binds a name of its own because the echo answers to the sender's address.
    int s = boundSocket("clnt");
    sockaddr_un peer = addr("srvr");
    CommMsg m;
    uint8_t frame[270] = {};
    for (;;) {
        ssize_t n = msgrcv(q_[1], &m, sizeof m.text, 0, 0);
        if (n < 0 || s < 0) return;
        while (sendto(s, frame, c_.frameRequest, 0, reinterpret_cast<sockaddr*>(&peer),
                      sizeof peer) < 0) {
            // The echo is forked after this relay: ENOENT means its socket file is not there yet,
            // ECONNREFUSED that nothing receives behind it. Other errors end the relay.
            if (errno != ENOENT && errno != ECONNREFUSED) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // echo not bound yet
        }
        // The frame's content is dropped; m still holds the request, which goes back as the answer
        // with its length unchanged.
        if (recv(s, frame, sizeof frame, 0) < 0 || msgsnd(q_[2], &m, (size_t)n, 0) != 0) return;
    }
}
void RawChain::moduleEcho() {
    int s = boundSocket("srvr");
    uint8_t frame[270] = {};
    for (;;) {
        sockaddr_un from{};
        // Set anew on each pass, because recvfrom overwrites it with the length of the address it
        // received.
        socklen_t fl = sizeof from;
        if (s < 0 ||
            recvfrom(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fl) < 0)
            return;
        if (sendto(s, frame, c_.frameAnswer, 0, reinterpret_cast<sockaddr*>(&from), fl) < 0) return;
    }
}
bool RawChain::openPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return false;
    termios tio;
    if (tcgetattr(slave_, &tio) != 0) return false;
    // Without raw mode the terminal would hold input until a line ends and echo the frames back to
    // the master.
    cfmakeraw(&tio);
    return tcsetattr(slave_, TCSANOW, &tio) == 0;
}
// Reads exactly n bytes (a terminal gives them as they come).
bool RawChain::readAll(int fd, uint8_t* p, size_t n) {
    for (size_t got = 0; got < n;) {
        // A read may return less than asked: 16 bytes can come as 10 and then 6. End of file or an
        // error gives false.
        ssize_t r = read(fd, p + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}
void RawChain::serialRelay() {
    CommMsg m;
    uint8_t frame[270] = {};
    for (;;) {
        ssize_t n = msgrcv(q_[1], &m, sizeof m.text, 0, 0);
        if (n < 0 || write(slave_, frame, c_.frameRequest) != (ssize_t)c_.frameRequest ||
            !readAll(slave_, frame, c_.frameAnswer) || msgsnd(q_[2], &m, (size_t)n, 0) != 0)
            return;
    }
}
void RawChain::serialEcho() {
    uint8_t frame[270] = {};
    for (;;) {
        // The terminal is a byte stream without frame borders, so both ends must count the same
        // sizes from c_ to stay in step.
        if (!readAll(master_, frame, c_.frameRequest) ||
            write(master_, frame, c_.frameAnswer) != (ssize_t)c_.frameAnswer)
            return;
    }
}

}  // namespace bench
