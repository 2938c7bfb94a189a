/*
 * Reads time and sleeps through a table of functions whose pointer can be switched between the
 * real clock and a fake one. Sleeping on the fake clock just adds to its counter, so waits return
 * at once and time moves by exactly the amount asked. Periodic builds on this with absolute
 * deadlines, which keep the work done between waits from shifting the schedule.
 */
#include "platform/clock.h"

#include <sys/sysinfo.h>
#include <time.h>

#include <atomic>

namespace plat {

namespace {

uint32_t realUptime() {
    struct timespec ts;
    // CLOCK_BOOTTIME is the uptime that sysinfo() reports, to the second.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return (uint32_t)ts.tv_sec;
    struct sysinfo si;
    return sysinfo(&si) == 0 ? (uint32_t)si.uptime : 0;
}

int64_t realMonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void realSleepMs(int64_t ms) {
    if (ms <= 0) return;
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the next turn sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

const Clock kRealClock = {realUptime, realMonotonicMs, realSleepMs};
std::atomic<const Clock*> gClock{&kRealClock};

std::atomic<int64_t> gFakeMs{0};
uint32_t fakeUptime() {
    return (uint32_t)(gFakeMs.load() / 1000);
}
int64_t fakeMonotonicMs() {
    return gFakeMs.load();
}
void fakeSleepMs(int64_t ms) {
    if (ms > 0) gFakeMs += ms;
}
const Clock kFakeClock = {fakeUptime, fakeMonotonicMs, fakeSleepMs};

}  // namespace

const Clock& clock() {
    return *gClock.load();
}

// Keeps the pointer, not a copy: the clock passed must live as long as it is set. Null brings back
// the real clock.
void setClock(const Clock* c) {
    gClock.store(c ? c : &kRealClock);
}

void sleepUntilMs(int64_t deadlineMs) {
    const Clock& c = clock();
    if (&c != &kRealClock) {
        int64_t left = deadlineMs - c.monotonicMs();
        if (left > 0) c.sleepMs(left);
        return;
    }
    if (deadlineMs <= 0) return;
    struct timespec at = {(time_t)(deadlineMs / 1000), (long)(deadlineMs % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Skips missed periods instead of catching up. Due at 1000 with period 100: at 1050 the next is
// 1100, at 1250 it is 1350.
int64_t nextDeadlineMs(int64_t dueMs, int64_t periodMs, int64_t nowMs) {
    const int64_t next = dueMs + periodMs;
    return next > nowMs ? next : nowMs + periodMs;
}

Periodic::Periodic(int64_t periodMs) : periodMs_(periodMs), dueMs_(monotonicMs()) {}

int64_t Periodic::advance() {
    dueMs_ = nextDeadlineMs(dueMs_, periodMs_, monotonicMs());
    return dueMs_;
}

void Periodic::wait() {
    sleepUntilMs(advance());
}

void FakeClock::install(int64_t startMs) {
    // The time is set before the switch, so no reader sees the fake clock with an old value.
    gFakeMs = startMs;
    setClock(&kFakeClock);
}

void FakeClock::advanceMs(int64_t ms) {
    gFakeMs += ms;
}

void FakeClock::uninstall() {
    setClock(nullptr);
}

}  // namespace plat
