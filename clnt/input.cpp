// Terminal input of a session: whole lines read from standard input
// without stdio buffering (so that a wait for input can be interrupted by
// the session's signals without a race), echo control and the password
// prompt.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "clnt/clntcore.h"
#include "msg/suproc.h"

namespace {

// Longest part of an unended line kept (every line is cut far shorter).
constexpr size_t kLongestKept = 4096;
// Bytes read from standard input and not yet handed out as lines.
std::string pending;
sigset_t waitMask;
bool haveWaitMask = false;
void (*waitStarts)() = nullptr;
void (*waitEnds)() = nullptr;

bool pollReadable() {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int n = haveWaitMask ? ppoll(&p, 1, nullptr, &waitMask) : poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno == EINTR) return false;
        if (n < 0) return true;  // let the read report the fault
    }
}

// Waits until standard input is readable; false when a signal came first.
bool waitReadable() {
    if (waitStarts) waitStarts();
    bool readable = pollReadable();
    if (waitEnds) waitEnds();
    return readable;
}

int terminalFlags(int fd, bool on) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return -1;
    if (on)
        t.c_lflag |= (ECHO | ISIG);
    else
        t.c_lflag &= ~(tcflag_t)(ECHO | ISIG);
    return tcsetattr(fd, TCSAFLUSH, &t);
}

}  // namespace

void setInputWaitMask(const void* sigmask) {
    haveWaitMask = sigmask != nullptr;
    if (sigmask) std::memcpy(&waitMask, sigmask, sizeof waitMask);
}

void setInputWaitHooks(void (*starts)(), void (*ends)()) {
    waitStarts = starts;
    waitEnds = ends;
}

void discardPendingInput() {
    // Only what was typed ahead on a terminal; lines of a pipe or file
    // are the input itself.
    if (!isatty(STDIN_FILENO)) return;
    pending.clear();
    tcflush(STDIN_FILENO, TCIFLUSH);
}

int readInputLine(char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    for (;;) {
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::snprintf(buf, size, "%s", line.c_str());
            return (int)std::strlen(buf);
        }
        if (!waitReadable()) return -2;
        char chunk[512];
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return -2;
        if (n <= 0) {
            // The end of input: a last line without its line end still counts.
            if (pending.empty()) return -1;
            pending += '\n';
            continue;
        }
        pending.append(chunk, (size_t)n);
        // Keep one line's worth of a line that never ends.
        if (pending.size() > kLongestKept && pending.find('\n') == std::string::npos)
            pending.resize(kLongestKept);
    }
}

int turnOffTerminalEcho(int fd) {
    return terminalFlags(fd, false);
}
int turnOnTerminalEcho(int fd) {
    return terminalFlags(fd, true);
}

int promptForPassword(char* password, char* message, size_t size) {
    if (!password || !message || size == 0) return -1;
    // One more character than allowed, so that a long entry is seen as such.
    char first[kPasswordMax + 2] = {}, second[kPasswordMax + 2] = {};
    turnOffTerminalEcho(STDIN_FILENO);
    discardPendingInput();
    std::fputs("Enter password:", stdout);
    std::fflush(stdout);
    bool ok = readInputLine(first, sizeof first) >= 0;
    if (ok) {
        discardPendingInput();
        std::fputs("\nRe-enter password:", stdout);
        std::fflush(stdout);
        ok = readInputLine(second, sizeof second) >= 0;
    }
    turnOnTerminalEcho(STDIN_FILENO);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (!ok) {
        std::snprintf(message, size, "%s", "Failed to set password\n");
    } else if (!suprocPasswordAcceptable(first) || std::strcmp(first, second) != 0) {
        std::snprintf(message, size, "%s", "Password doesn't meet criteria\n");
        ok = false;
    } else {
        std::memcpy(password, first, std::strlen(first) + 1);  // at most 20 and the zero
    }
    explicit_bzero(first, sizeof first);
    explicit_bzero(second, sizeof second);
    return ok ? 0 : -1;
}
