// The shared pin and EEPROM image segment: key, creation, attachment and
// the pin lock kept in its reserved bytes.
#include <errno.h>
#include <linux/futex.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/exit.h"
#include "platform/ipc_access.h"
#include "platform/log.h"
#include "platform/root.h"
#include "shm.h"

namespace pinctl {

namespace {

std::atomic<ShmSegment*> shmemp{nullptr};
unsigned char* shm_eepromp = nullptr;
key_t shmkey = -1;
int shmid = -1;
std::mutex attachMutex;  // threads of one process attach once

[[noreturn]] void fail(const char* call) {
    std::perror(call);
    plat::endProcess(1);  // other threads may still run
}

// Longest wait of an attaching process for the creator's set-up of the pin
// lock, which takes microseconds: past it the creator is taken to have died
// in between, and the segment must be removed (the launcher, a restart).
constexpr int64_t kLockSetUpWaitMs = 2000;

// A futex on the ready word, shared between processes (not private).
long futexCall(uint32_t* word, int op, uint32_t value, const timespec* deadline) {
    return ::syscall(SYS_futex, word, op, value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Run by the process that created the segment, alone with it: no other
// process uses the lock before the ready word says so.
void setUpLock(ShmSegment* s) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) fail("pthread_mutexattr_init");
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int r = pthread_mutex_init(&s->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        errno = r;
        fail("pthread_mutex_init");
    }
    std::atomic_ref<uint32_t>(s->lockReady).store(kLockReady, std::memory_order_release);
    futexCall(&s->lockReady, FUTEX_WAKE, INT_MAX, nullptr);
}

// A process that found the segment blocks until its creator has set the
// lock up, at most kLockSetUpWaitMs.
void awaitLock(ShmSegment* s) {
    std::atomic_ref<uint32_t> ready(s->lockReady);
    timespec deadline;
    if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) fail("clock_gettime");
    deadline.tv_sec += kLockSetUpWaitMs / 1000;
    deadline.tv_nsec += (kLockSetUpWaitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        const uint32_t seen = ready.load(std::memory_order_acquire);
        if (seen == kLockReady) return;
        // Absolute on the steady clock: a signal or a spurious wake-up
        // does not stretch the wait.
        if (futexCall(&s->lockReady, FUTEX_WAIT_BITSET, seen, &deadline) == 0) continue;
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno != ETIMEDOUT) fail("futex");
        if (ready.load(std::memory_order_acquire) == kLockReady) return;
        std::fprintf(stderr,
                     "libpinctl: the pin lock of the segment was not set up within %lld ms\n",
                     (long long)kLockSetUpWaitMs);
        plat::logMsg(LOG_ERR,
                     "libpinctl: the pin lock of the segment was not set up within %lld ms",
                     (long long)kLockSetUpWaitMs);
        plat::endProcess(1);
    }
}

}  // namespace

ShmSegment* segment() {
    ShmSegment* s = shmemp.load(std::memory_order_acquire);
    if (s) return s;
    shm_init();
    return shmemp.load(std::memory_order_acquire);
}

PinLock::PinLock(ShmSegment* s) : m_(&s->lock) {
    int r = pthread_mutex_lock(m_);
    // The last holder died: the shadows hold whole bytes, so they are
    // consistent; take the lock over.
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(m_);
    if (r != 0) {
        errno = r;
        fail("pthread_mutex_lock");
    }
}

PinLock::~PinLock() {
    pthread_mutex_unlock(m_);
}

}  // namespace pinctl

using namespace pinctl;

extern "C" int shm_init_0(void) {
    if (shmemp.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(attachMutex);
    if (shmemp.load(std::memory_order_relaxed)) return 0;
    const std::string keyPath = plat::rootPath(kShmKeyPath);
    shmkey = ::ftok(keyPath.c_str(), kShmProjectId);
    if (shmkey == -1) fail("ftok");
    // Only the chassis' own segment: one another uid made is replaced.
    bool created = false;
    shmid = plat::openSegment(shmkey, kShmSize, true, &created);
    if (shmid == -1) fail("shmget");
    void* p = ::shmat(shmid, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) fail("shmat");
    auto* s = static_cast<ShmSegment*>(p);
    if (created)
        setUpLock(s);
    else
        awaitLock(s);
    shm_eepromp = s->eeprom;
    shmemp.store(s, std::memory_order_release);
    return 1;
}

void pinctl::reattachSegment() {
    {
        std::lock_guard<std::mutex> guard(attachMutex);
        ShmSegment* old = shmemp.exchange(nullptr, std::memory_order_acq_rel);
        if (old && ::shmdt(old) != 0) fail("shmdt");
        shm_eepromp = nullptr;
        shmid = -1;
    }
    shm_init_0();
}

extern "C" int shm_init(void) {
    return shm_init_0();
}

extern "C" unsigned char* get_shm_eepromp(void) {
    shm_init();
    return shm_eepromp;
}

extern "C" unsigned char* get_raw_shm_eepromp(void) {
    shm_init_0();
    return shm_eepromp;
}
