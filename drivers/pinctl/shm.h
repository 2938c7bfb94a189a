// Attachment of the shared segment and the pin lock (inside the library).
#pragma once

#include <pthread.h>

#include "pinctl/segment.h"

// Attaches the segment once per process: 0 when already attached, 1 after
// the first attachment. A failing step ends the process (status 1).
extern "C" __attribute__((visibility("hidden"))) int shm_init_0(void);
// shm_init_0 for the pin operations; its result carries no meaning.
extern "C" __attribute__((visibility("hidden"))) int shm_init(void);

namespace pinctl {

// The attached segment (attaching it first when needed): every entry point
// starts here.
ShmSegment* segment();

// Holds the segment's process-shared pin lock for one shadow change and the
// chip exchanges that go with it. A holder that died leaves the lock to the
// next taker (robust mutex).
class PinLock {
   public:
    explicit PinLock(ShmSegment* s);
    ~PinLock();
    PinLock(const PinLock&) = delete;
    PinLock& operator=(const PinLock&) = delete;

   private:
    pthread_mutex_t* m_;
};

}  // namespace pinctl
