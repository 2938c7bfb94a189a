// Idle time-out, hang-up and broken pipe. The handlers only note the
// signal; the signals are blocked everywhere but in the wait for input,
// where they interrupt the read, and the prompt loop then ends the
// session. The idle alarm runs during every wait for input (the prompt, a
// password, its confirmation).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "clnt/session.h"
#include "msg/cmdrun.h"

namespace {

constexpr char kDateCommand[] = "/bin/date date";

volatile sig_atomic_t caught = 0;
bool armed = false;  // handlers installed (never on the console)

constexpr int kSessionSignals[] = {SIGALRM, SIGHUP, SIGPIPE};
constexpr const char* kInstallFailed[] = {
    "%s:SIGALRM failed, errno %d", "%s:SIGHUP failed, errno %d", "%s:SIGPIPE failed, errno %d"};

// The date as the shell shows it, before the session ends.
void runDate() {
    std::fflush(stdout);
    exec_sh_command(kDateCommand, sizeof kDateCommand, 0);
}

// Every wait for operator input has the full idle limit; no time-out
// while a command runs.
void idleWaitStarts() {
    alarm(kIdleSeconds);
}

void idleWaitEnds() {
    alarm(0);
    // An alarm that came after the input ended the wait is not kept for the
    // next wait.
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    const struct timespec now = {0, 0};
    while (sigtimedwait(&alrm, nullptr, &now) == SIGALRM) {
    }
}

}  // namespace

void cliTermination(int sig) {
    if (sig == SIGALRM || sig == SIGHUP || sig == SIGPIPE) caught = sig;
}

void setupIdleAlarm() {
    if (isConsole()) return;
    sigset_t block;
    sigemptyset(&block);
    for (size_t i = 0; i < std::size(kSessionSignals); i++) {
        struct sigaction sa = {};
        sa.sa_handler = cliTermination;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the wait for input is interrupted
        if (sigaction(kSessionSignals[i], &sa, nullptr) != 0)
            std::printf(kInstallFailed[i], "setupIdleAlarm", errno);
        sigaddset(&block, kSessionSignals[i]);
    }
    // Blocked in this thread and in every thread started later; the wait
    // for input alone lets them in.
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &block, &old) == 0) {
        sigset_t wait = old;
        for (int s : kSessionSignals) sigdelset(&wait, s);
        setInputWaitMask(&wait);
    }
    armed = true;
    setInputWaitHooks(idleWaitStarts, idleWaitEnds);
    alarm(kIdleSeconds);
}

void renewIdleAlarm(int seconds) {
    if (seconds < 0 || !armed) return;
    alarm((unsigned)seconds);
}

void cancelIdleAlarm() {
    if (armed) alarm(0);
}

bool handlePendingSignal() {
    int sig = caught;
    if (!sig) return false;
    caught = 0;
    if (sig == SIGPIPE) {
        std::printf("Process %d is killed\n", (int)getpid());
        std::fflush(stdout);
        releaseSession();
        restoreTerminal();
        kill(getpid(), SIGKILL);
    }
    std::fputs("\nExiting current session because of no activity !!\n", stdout);
    runDate();
    char logout[] = "logout";
    doLogout(logout);
    return true;
}

bool startSessionThread(void* (*body)(void*), pthread_t* out) {
    // A thread inherits its creator's mask: block the session's signals
    // around the creation, so that none can reach the new thread.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : kSessionSignals) sigaddset(&block, s);
    if (pthread_sigmask(SIG_BLOCK, &block, &old) != 0) return false;
    const bool started = pthread_create(out, nullptr, body, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}
