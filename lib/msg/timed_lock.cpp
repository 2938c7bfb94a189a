// An exclusive flock with a deadline: the wait blocks in the kernel and a
// one-shot timer of the waiting thread ends it.
#include "timed_lock.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace msgq {

namespace {

// After the deadline the timer fires again at this interval, so that an
// expiry that came just before flock began still ends the wait.
constexpr long kRepeatNs = 20L * 1000 * 1000;

extern "C" void wakeOnly(int) {}

// Installed once for the process and left: without SA_RESTART a signal
// ends a blocking flock with EINTR.
bool handlerInstalled() {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = wakeOnly;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        return ::sigaction(timedLockSignal(), &sa, nullptr) == 0;
    }();
    return installed;
}

int64_t kernelNowMs() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A timer that sends timedLockSignal() to the calling thread only; deleted
// with its owner.
class ThreadTimer {
   public:
    ThreadTimer() {
        struct sigevent sev {};
        sev.sigev_notify = SIGEV_THREAD_ID;
        sev.sigev_signo = timedLockSignal();
        sev._sigev_un._tid = ::gettid();
        ok_ = ::timer_create(CLOCK_MONOTONIC, &sev, &id_) == 0;
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (ok_) ::timer_delete(id_);
    }
    bool arm(int64_t ms) {
        struct itimerspec its {};
        its.it_value.tv_sec = ms / 1000;
        its.it_value.tv_nsec = (ms % 1000) * 1000000;
        its.it_interval.tv_nsec = kRepeatNs;
        return ok_ && ::timer_settime(id_, 0, &its, nullptr) == 0;
    }

   private:
    timer_t id_{};
    bool ok_ = false;
};

// The signal unblocked in the calling thread for its scope; the old mask
// is put back after the timer is gone (declared before it).
class Unblocked {
   public:
    Unblocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, timedLockSignal());
        ::pthread_sigmask(SIG_UNBLOCK, &set, &old_);
    }
    Unblocked(const Unblocked&) = delete;
    Unblocked& operator=(const Unblocked&) = delete;
    ~Unblocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

   private:
    sigset_t old_;
};

}  // namespace

int timedLockSignal() {
    return SIGRTMIN + 4;
}

// flock has no timed form and retried LOCK_NB tries would poll: the wait
// blocks in the kernel, and a timer of this thread interrupts it.
bool lockWithin(int fd, int64_t waitMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    if (waitMs <= 0) {
        errno = ETIMEDOUT;
        return false;
    }
    if (!handlerInstalled()) return false;
    const int64_t end = kernelNowMs() + waitMs;
    Unblocked unblocked;
    ThreadTimer timer;
    if (!timer.arm(waitMs)) return false;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
        // Another signal may end the wait early: only the deadline ends it.
        if (kernelNowMs() >= end) {
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

}  // namespace msgq
