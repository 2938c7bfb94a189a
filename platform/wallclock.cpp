/*
 * Reads and sets the wall clock through a replaceable table of two functions, selected by an
 * atomic pointer. The real table uses the host clock; on a simulated board it adds an offset kept
 * in a file under the root, so setting the time there leaves the host clock alone. The fake table
 * holds whole seconds in memory and counts successful sets. Both setters refuse invalid times with
 * EINVAL.
 */
#include "platform/wallclock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board.h"
#include "platform/file.h"
#include "platform/root.h"

namespace plat {

namespace {

constexpr int64_t kNsPerSec = 1000000000;
// The kernel refuses a time of day within 30 years of the end of its range.
constexpr int64_t kSetTimeSecMax = INT64_MAX / kNsPerSec - 30LL * 365 * 86400;

int64_t hostNs() {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// The simulated clock's offset from the host clock in nanoseconds; 0 while
// nothing has set it.
int64_t simOffsetNs() {
    int fd = ::open(rootPath(kWallClockFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Text that does not start with a number counts as no offset.
    return end != text ? int64_t(v) : 0;
}

void realNow(timespec* ts) {
    int64_t ns = hostNs();
    if (simulated()) ns += simOffsetNs();
    ts->tv_sec = time_t(ns / kNsPerSec);
    ts->tv_nsec = long(ns % kNsPerSec);
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1 ns
    // gives 0 s and -1 ns, turned here into -1 s and 999999999 ns.
    if (ts->tv_nsec < 0) {
        ts->tv_nsec += kNsPerSec;
        ts->tv_sec -= 1;
    }
}

int realSet(const timespec* ts) {
    if (!ts || !wallTimeValid(*ts)) {
        errno = EINVAL;
        return -1;
    }
    if (!simulated()) return board::setRealtime(*ts);
    // The product cannot overflow: wallTimeValid keeps tv_sec below 8277292036, while int64_t
    // holds about 9223372036 seconds in nanoseconds.
    const int64_t offset = int64_t(ts->tv_sec) * kNsPerSec + ts->tv_nsec - hostNs();
    const std::string path = rootPath(kWallClockFile);
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 "\n", offset);
    return writeFileAtomic(path, std::string(text), 0644) ? 0 : -1;
}

const WallClock kRealWallClock = {realNow, realSet};
std::atomic<const WallClock*> gWallClock{&kRealWallClock};

std::atomic<time_t> gFakeSec{0};
std::atomic<int> gFakeSets{0};
void fakeNow(timespec* ts) {
    ts->tv_sec = gFakeSec.load();
    ts->tv_nsec = 0;
}
int fakeSet(const timespec* ts) {
    if (!ts || !wallTimeValid(*ts)) {
        errno = EINVAL;
        return -1;
    }
    gFakeSec = ts->tv_sec;
    ++gFakeSets;
    return 0;
}
const WallClock kFakeWallClock = {fakeNow, fakeSet};

}  // namespace

const WallClock& wallClock() {
    return *gWallClock.load();
}

// Null restores the real clock. The pointer itself is kept, so c must outlive its use.
void setWallClock(const WallClock* c) {
    gWallClock.store(c ? c : &kRealWallClock);
}

bool wallTimeValid(const timespec& ts) {
    return ts.tv_sec >= 0 && int64_t(ts.tv_sec) < kSetTimeSecMax && ts.tv_nsec >= 0 &&
           ts.tv_nsec < kNsPerSec;
}

void FakeWallClock::install(time_t start) {
    gFakeSec = start;
    gFakeSets = 0;
    setWallClock(&kFakeWallClock);
}

void FakeWallClock::uninstall() {
    setWallClock(nullptr);
}

int FakeWallClock::sets() {
    return gFakeSets.load();
}

}  // namespace plat
