#include "platform/gpio_forward.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/root.h"

namespace plat::gpio_forward {

namespace {

constexpr int64_t kRetryMs = 1000;  // between attempts to reach the board
constexpr size_t kBatch = 512;      // records sent at once at most
constexpr int kSendBuffer = 4 << 20;
// A falling latch (234) or enable (235) completes a step of the display:
// what was buffered goes out then.
constexpr int kFlushLines[] = {234, 235};

std::mutex gLock;
void (*gObserver)(int, int) = nullptr;
Fd gSock;
int64_t gNextTry = 0;
int gLast[std::size(kWatched)] = {-1, -1, -1, -1, -1, -1};
Change gBuf[kBatch];
size_t gBuffered = 0;

int watchedIndex(int gpio) {
    const int* p = std::find(std::begin(kWatched), std::end(kWatched), gpio);
    return p == std::end(kWatched) ? -1 : int(p - std::begin(kWatched));
}

bool connectBoard() {
    const int64_t now = monotonicMs();
    if (now < gNextTry) return false;
    gNextTry = now + kRetryMs;
    const std::string path = rootPath(kSockPath);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    // Room for a whole redraw: the board may look a little later.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUFFORCE, &kSendBuffer, sizeof kSendBuffer) != 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    gSock = std::move(fd);
    return true;
}

void flush() {
    const size_t count = gBuffered;
    gBuffered = 0;
    if (count == 0 || (!gSock && !connectBoard())) return;
    const char* p = reinterpret_cast<const char*>(gBuf);
    size_t left = count * sizeof(Change);
    while (left > 0) {
        const ssize_t n = ::send(gSock.get(), p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gSock.reset();  // the board went away; reconnect later
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

}  // namespace

void lineWritten(int gpio, const char* text) {
    const int i = watchedIndex(gpio);
    if (i < 0 || !simulated()) return;
    const int level = text[0] == '0' ? 0 : 1;
    std::lock_guard<std::mutex> lock(gLock);
    if (gLast[i] == level) return;
    gLast[i] = level;
    if (gObserver) {
        gObserver(gpio, level);
        return;
    }
    gBuf[gBuffered++] = Change{uint16_t(gpio), uint8_t(level), 0};
    const bool step = level == 0 && std::find(std::begin(kFlushLines), std::end(kFlushLines),
                                              gpio) != std::end(kFlushLines);
    if (step || gBuffered == kBatch) flush();
}

void setObserver(void (*fn)(int, int)) {
    std::lock_guard<std::mutex> lock(gLock);
    gObserver = fn;
    gBuffered = 0;
    std::fill(std::begin(gLast), std::end(gLast), -1);
}

}  // namespace plat::gpio_forward
