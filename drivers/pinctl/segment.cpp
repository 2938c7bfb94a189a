// The shared pin and EEPROM image segment: key, creation, attachment and
// the pin lock kept in its reserved bytes.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/exit.h"
#include "platform/fd.h"
#include "platform/ipc_access.h"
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

// Initialises the pin lock once per segment. The key file's flock orders
// the processes that attach at the same moment; a process that dies while
// holding it releases it, and the next one initialises the lock again.
void initLock(ShmSegment* s, const std::string& keyPath) {
    std::atomic_ref<uint32_t> ready(s->lockReady);
    if (ready.load(std::memory_order_acquire) == kLockReady) return;
    plat::Fd fd(::open(keyPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail("open");
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) fail("flock");
    if (ready.load(std::memory_order_acquire) != kLockReady) {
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
        ready.store(kLockReady, std::memory_order_release);
    }
    // Closing the descriptor releases the flock.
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
    shmid = ::shmget(shmkey, kShmSize, IPC_CREAT | plat::kIpcMode);
    if (shmid == -1) fail("shmget");
    plat::restrictSegment(shmid);  // one of an earlier release
    void* p = ::shmat(shmid, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) fail("shmat");
    auto* s = static_cast<ShmSegment*>(p);
    initLock(s, keyPath);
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
