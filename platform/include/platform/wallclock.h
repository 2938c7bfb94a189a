// The wall clock (the system's date and time) as every program reads and
// sets it. On the board it is the kernel's real-time clock; under a root it
// is a simulated clock, an offset from the host clock stored in the root,
// so a date set in a simulated chassis never touches the host. In a build
// without the board back ends and without a root setting it is refused.
// Unit tests install a fake.
#pragma once

#include <time.h>

namespace plat {

inline constexpr const char* kWallClockFile = "/sim/clock";  // inside the root

struct WallClock {
    void (*now)(timespec*);       // the current wall time
    int (*set)(const timespec*);  // 0, or -1 with errno
};

// The wall clock in use (the real one unless a test replaced it).
const WallClock& wallClock();
// Replaces the wall clock; nullptr restores the real one.
void setWallClock(const WallClock* c);

inline time_t wallTime() {
    timespec ts;
    wallClock().now(&ts);
    return ts.tv_sec;
}
// Sets the wall clock; refuses (EINVAL) what the kernel refuses: a negative
// time, nanoseconds out of range, or a time past the kernel's range.
inline int setWallTime(const timespec& ts) {
    return wallClock().set(&ts);
}

// A wall clock for unit tests: it stands still until set; sets are counted.
struct FakeWallClock {
    static void install(time_t start);
    static void uninstall();
    static int sets();  // successful sets since install
};

// True when the kernel would take ts as the new time of day.
bool wallTimeValid(const timespec& ts);

}  // namespace plat
