// The page locks: 13 process-local locks, one per page writer. A wait ends
// 15 s after it began on the steady clock (the date command moves the wall
// clock, not this one). A lock remembers its holder: only that thread gives
// it back, and a thread that holds a lock takes only higher-numbered ones,
// so two writers can never wait for each other.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "httpd.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Longest pause between two looks at a taken lock; a give wakes at once.
constexpr int64_t kLookMs = 100;

struct PageLock {
    bool taken = false;
    std::thread::id holder;
    int waiting = 0;
};

struct PageLocks {
    std::mutex mutex;
    std::condition_variable given;
    bool ready = false;
    PageLock lock[kPageLocks];
};

PageLocks& locks() {
    static PageLocks& l = *new PageLocks;  // never destroyed: page threads outlive exit()
    return l;
}

bool heldByMeFrom(const PageLocks& l, int i) {
    for (int j = i; j < kPageLocks; j++)
        if (l.lock[j].taken && l.lock[j].holder == std::this_thread::get_id()) return true;
    return false;
}

// Pauses up to one look interval (real time) or until a lock is given
// back; the deadline itself is read on the program's clock.
void pause(PageLocks& l, std::unique_lock<std::mutex>& held, int64_t remainingMs) {
    int64_t slice = remainingMs < kLookMs ? remainingMs : kLookMs;
    l.given.wait_for(held, std::chrono::milliseconds(slice));
}

}  // namespace

int http_initPageLocks() {
    PageLocks& l = locks();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.ready) return -1;
    for (PageLock& p : l.lock) p = PageLock{};
    l.ready = true;
    return 0;
}

int http_pageLockTake(int i) {
    if (i < 0 || i >= kPageLocks) return -1;
    PageLocks& l = locks();
    std::unique_lock<std::mutex> g(l.mutex);
    if (!l.ready) return -1;
    if (heldByMeFrom(l, i)) {
        plat::logMsg(LOG_ERR, "%s:%d page lock %d taken out of order\n", __func__, __LINE__, i);
        return -1;
    }
    const int64_t deadline = plat::monotonicMs() + kPageLockWaitMs;
    ++l.lock[i].waiting;
    while (l.lock[i].taken) {
        int64_t remaining = deadline - plat::monotonicMs();
        if (remaining <= 0) {
            --l.lock[i].waiting;
            return -1;
        }
        pause(l, g, remaining);
    }
    --l.lock[i].waiting;
    l.lock[i].taken = true;
    l.lock[i].holder = std::this_thread::get_id();
    return 0;
}

int http_pageLockGive(int i) {
    if (i < 0 || i >= kPageLocks) return -1;
    PageLocks& l = locks();
    std::lock_guard<std::mutex> g(l.mutex);
    PageLock& p = l.lock[i];
    if (!p.taken || p.holder != std::this_thread::get_id()) {
        plat::logMsg(LOG_ERR, "%s:%d page lock %d given back by a thread that does not hold it\n",
                     __func__, __LINE__, i);
        return -1;
    }
    p.taken = false;
    p.holder = {};
    l.given.notify_all();
    return 0;
}

int http_pageLockHeld(int i) {
    if (i < 0 || i >= kPageLocks) return 0;
    PageLocks& l = locks();
    std::lock_guard<std::mutex> g(l.mutex);
    return l.lock[i].taken && l.lock[i].holder == std::this_thread::get_id() ? 1 : 0;
}

int http_pageLockWaiting(int i) {
    if (i < 0 || i >= kPageLocks) return 0;
    PageLocks& l = locks();
    std::lock_guard<std::mutex> g(l.mutex);
    return l.lock[i].waiting;
}
