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
#include "platform/log.h"
#include "platform/root.h"

namespace plat::gpio_forward {

namespace {

constexpr int64_t kRetryMs = 1000;  // between attempts to reach the board
constexpr size_t kBatch = 512;      // kept changes that make a send due between steps
constexpr int kSendBuffer = 4 << 20;
// A falling latch (234) or enable (235) completes a step of the display:
// what was buffered goes out then.
constexpr int kFlushLines[] = {234, 235};

std::mutex gLock;
void (*gObserver)(int, int) = nullptr;
Fd& gSock = *new Fd;  // never destroyed: a thread may still send while exit handlers run
int64_t gNextTry = 0;
int gLast[std::size(kWatched)] = {-1, -1, -1, -1, -1, -1};
// The changes not yet sent, oldest first, in a ring.
Change gKeptRing[kKept];
size_t gHead = 0;
size_t gCount = 0;
bool gDropLogged = false;  // since the ring was last sent empty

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

void keep(const Change& c) {
    if (gCount == kKept) {
        gHead = (gHead + 1) % kKept;
        --gCount;
        if (!gDropLogged)
            logMsg(LOG_WARNING, "gpio_forward: board unreachable, oldest line changes dropped");
        gDropLogged = true;
    }
    gKeptRing[(gHead + gCount) % kKept] = c;
    ++gCount;
}

void forget(size_t n) {
    gHead = (gHead + n) % kKept;
    gCount -= n;
}

// Sends the kept changes in order. When the board cannot be reached, or goes
// away, what it has not taken whole stays kept for the next board.
void flush() {
    if (gCount == 0 || (!gSock && !connectBoard())) return;
    while (gCount > 0) {
        const size_t run = std::min(gCount, kKept - gHead);  // up to the ring's end
        const char* p = reinterpret_cast<const char*>(gKeptRing + gHead);
        const size_t bytes = run * sizeof(Change);
        size_t sent = 0;
        while (sent < bytes) {
            const ssize_t n = ::send(gSock.get(), p + sent, bytes - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                forget(sent / sizeof(Change));
                gSock.reset();  // reconnect later
                return;
            }
            sent += size_t(n);
        }
        forget(run);
    }
    gDropLogged = false;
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
    keep(Change{uint16_t(gpio), uint8_t(level), 0});
    const bool step = level == 0 && std::find(std::begin(kFlushLines), std::end(kFlushLines),
                                              gpio) != std::end(kFlushLines);
    if (step || gCount >= kBatch) flush();
}

void setObserver(void (*fn)(int, int)) {
    std::lock_guard<std::mutex> lock(gLock);
    gObserver = fn;
    gHead = gCount = 0;
    gDropLogged = false;
    std::fill(std::begin(gLast), std::end(gLast), -1);
}

}  // namespace plat::gpio_forward
