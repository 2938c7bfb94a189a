// Client of the privileged command service of the server: one command
// line per connection, one reply line back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clnt/clntcore.h"
#include "msg/suproc.h"
#include "platform/fd.h"
#include "platform/tcp_peer.h"

namespace {

constexpr const char* kSuProcAddress = "127.0.0.1";
// Longest wait for the reply: the service runs the command first.
constexpr int kReplyWaitSec = 30;
constexpr const char* kSucceeded = " succeeded";

bool sendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, data, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        data += k;
        n -= (size_t)k;
    }
    return true;
}

// The reply up to the service's close, at most size - 1 bytes; false on a
// receive error or time-out.
bool receiveReply(int fd, char* out, size_t size) {
    size_t got = 0;
    while (got < size - 1) {
        ssize_t k = recv(fd, out + got, size - 1 - got, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return false;
        if (k == 0) break;
        got += (size_t)k;
    }
    out[got] = '\0';
    return true;
}

bool succeeded(const char* reply) {
    size_t n = std::strlen(reply), k = std::strlen(kSucceeded);
    return n > k && std::strcmp(reply + n - k, kSucceeded) == 0;
}

}  // namespace

int send_SuProc(char* command, char* message, size_t commandSize, size_t messageSize) {
    if (!command || !message || commandSize < 2 || messageSize == 0) return -1;
    plat::Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        std::snprintf(message, messageSize, "%s", "Socket error");
        return -1;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kSuprocPort);
    inet_pton(AF_INET, kSuProcAddress, &addr.sin_addr);
    if (connect(fd.get(), (struct sockaddr*)&addr, sizeof addr) != 0) {
        std::snprintf(message, messageSize, "%s", "Unable to su, server not ready");
        return -1;
    }
    // The port is above 1023: any local uid may have bound it before the
    // server did. The line (it may hold a password) goes only to a listener
    // of the chassis' own account.
    if (!loopbackServerOwned(fd.get())) {
        explicit_bzero(command, commandSize);
        std::snprintf(message, messageSize, "%s",
                      "Unable to su, the server's port is held by another program");
        return -1;
    }
    // The line and its terminator, then the end of what is sent: the
    // service sees the whole line without waiting for more.
    command[commandSize - 1] = '\0';
    bool sent = sendAll(fd.get(), command, std::strlen(command) + 1);
    explicit_bzero(command, commandSize);  // the line may hold a password
    if (!sent || shutdown(fd.get(), SHUT_WR) != 0) {
        std::snprintf(message, messageSize, "%s", "Unable to su, server not ready");
        return -1;
    }
    struct timeval tv = {kReplyWaitSec, 0};
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        !receiveReply(fd.get(), command, commandSize)) {
        std::snprintf(message, messageSize, "Unable to execute %s", "");
        return -1;
    }
    if (!succeeded(command)) {
        // "... failed" or "Empty command": the service names no argument.
        std::snprintf(message, messageSize, "%s", command[0] ? command : "Empty command");
        return -1;
    }
    return 0;
}
