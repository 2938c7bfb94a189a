// The end of a session: the logout command, the release of the
// registration on every way out, and the terminal's settings put back.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "clnt/session.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "platform/clock.h"
#include "platform/exit.h"

namespace {

// Takes a session out of registration and puts its terminal back. The exits here share
// releaseSession, which sends nothing unless sessionRegistered was called and no release has gone
// out yet, so sessionEnd after a logout does not send a second one. While the event thread runs,
// the answer arrives through noteReleaseAnswer; otherwise it is received directly. doLogout keeps
// the session going when the release cannot be sent, while the other exits carry on regardless.
// releaseMutex guards the three flags.
constexpr int64_t kResendPauseMs = 1000;
constexpr int kAnswerWaitMs = 3000;

std::mutex releaseMutex;
// Never destroyed: the event thread may still notify while exit handlers run.
std::condition_variable& answered = *new std::condition_variable;
bool registered = false;
bool released = false;
bool answerSeen = false;

struct termios savedTerminal;
bool terminalSaved = false;

bool sendRelease() {
    return ZVsendRelease(modName) == 0;
}

}  // namespace

void sessionRegistered() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    registered = true;
}

void noteReleaseAnswer() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    answerSeen = true;
    answered.notify_all();
}

bool releaseSession() {
    std::unique_lock<std::mutex> lock(releaseMutex);
    if (!registered || released) return true;
    // Cleared before the send, so an answer that comes before the wait begins still counts and
    // ends the wait at once.
    answerSeen = false;
    // The send and the pause run unlocked, because noteReleaseAnswer needs this mutex on the event
    // thread.
    lock.unlock();
    if (!sendRelease()) {
        plat::sleepMs(kResendPauseMs);
        // After a second failure released stays false, so a later call tries again.
        if (!sendRelease()) return false;
    }
    lock.lock();
    released = true;
    if (eventThreadRunning()) {
        // The event thread reads the own queue and reports the answer.
        answered.wait_for(lock, std::chrono::milliseconds(kAnswerWaitMs),
                          [] { return answerSeen; });
    } else {
        lock.unlock();
        ZVrecv_t(0, kAnswerWaitMs);
    }
    return true;
}

void doLogout(char*) {
    if (isConsole()) return;
    if (!releaseSession()) {
        std::puts("Log out failed, try again");
        return;
    }
    ZVrecvFlush();
    cancelIdleAlarm();
    std::puts("Logging off");
    std::fflush(stdout);
    running = 0;
}

void saveTerminal() {
    // With a pipe or file as input the flag stays false, and restoreTerminal then changes nothing.
    terminalSaved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
}

void restoreTerminal() {
    if (terminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void sessionEnd() {
    std::fflush(stdout);
    releaseSession();
    ZVrecvFlush();
    restoreTerminal();
}

void startupFailed(bool abortProcess) {
    if (abortProcess) {
        // abort runs no exit handlers, so output, release and terminal are dealt with first.
        std::fflush(stdout);
        releaseSession();
        restoreTerminal();
        std::abort();
    }
    startupExit(-1);
}

void startupExit(int status) {
    std::fflush(stdout);
    releaseSession();
    restoreTerminal();
    plat::endProcess(status);
}
