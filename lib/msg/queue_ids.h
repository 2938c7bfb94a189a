// Queue ids of the keys a process sends to, looked up once each (a msgget
// per message would cost a system call on every send). Private to lib/msg.
#pragma once

#include <sys/types.h>

namespace msgq {

// The id of the queue of key, from the cache or looked up (msgget) and
// kept; -1 with errno set when no queue has that key.
int queueIdOf(key_t key);
// Forgets id as the queue of key: the queue is gone (removed, or made anew
// with a new id by a restarted reader), so the next use looks it up again.
void forgetQueueId(key_t key, int id);
// Forgets every id (test support, as at process start).
void forgetQueueIds();

}  // namespace msgq
