// The one clock of the programs: system uptime, a steady monotonic time and
// sleeping. Unit tests install a fake with setClock() to drive ageing and
// time-outs without waiting.
#pragma once

#include <cstdint>

namespace plat {

struct Clock {
    uint32_t (*uptime)();      // system uptime in whole seconds
    int64_t (*monotonicMs)();  // steady clock in milliseconds
    void (*sleepMs)(int64_t);  // pause the calling thread
};

// The clock in use (the real one unless a test replaced it).
const Clock& clock();

// Replaces the clock; nullptr restores the real one.
void setClock(const Clock* c);

inline uint32_t uptime() {
    return clock().uptime();
}
inline int64_t monotonicMs() {
    return clock().monotonicMs();
}
inline void sleepMs(int64_t ms) {
    clock().sleepMs(ms);
}

// Sleeps until the steady clock reads deadlineMs (monotonicMs() time): on
// the real clock an absolute sleep (clock_nanosleep, TIMER_ABSTIME), so the
// work done before it does not stretch a period; on a test's clock the
// time left.
void sleepUntilMs(int64_t deadlineMs);

// The deadline after dueMs of a loop with a fixed period: dueMs plus one
// period, on the same grid however long the work took; when nowMs is
// already at or past that deadline (the loop comes back a whole period or
// more late), the missed periods are dropped and the next deadline is one
// period from nowMs, so an overrun is never followed by passes back to back.
int64_t nextDeadlineMs(int64_t dueMs, int64_t periodMs, int64_t nowMs);

// A periodic loop's deadlines on the steady clock (monotonicMs), the first
// one period after the construction. Every periodic loop of the programs
// waits through one of these.
class Periodic {
   public:
    explicit Periodic(int64_t periodMs);
    // The next deadline, by nextDeadlineMs from the clock's present time,
    // for a loop that waits on its own (a condition variable).
    int64_t advance();
    // Sleeps until the next deadline (sleepUntilMs(advance())).
    void wait();

   private:
    int64_t periodMs_;
    int64_t dueMs_;
};

// A controllable clock for unit tests: time moves only when advanced, and
// sleeping advances it.
struct FakeClock {
    static void install(int64_t startMs = 1000000);
    static void advanceMs(int64_t ms);
    static void uninstall();
};

}  // namespace plat
