// The queue ids of the send keys (queue_ids.h): a small table under one
// lock, since the daemons send from more than one thread.
#include "queue_ids.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <mutex>

namespace msgq {

namespace {

// A process sends to a handful of queues (the server: six clients, the
// line-card daemon, the registration queue and the agent's notice queue).
// When the table is full the oldest entry makes room.
constexpr int kEntries = 16;

struct Entry {
    key_t key = -1;
    int id = -1;  // -1 = unused
};

std::mutex gLock;
Entry gEntries[kEntries];
int gNext = 0;  // the entry the next new key takes

}  // namespace

int queueIdOf(key_t key) {
    {
        std::lock_guard<std::mutex> lock(gLock);
        for (const Entry& e : gEntries)
            if (e.id >= 0 && e.key == key) return e.id;
    }
    const int id = ::msgget(key, 0);
    if (id < 0) return -1;
    std::lock_guard<std::mutex> lock(gLock);
    for (Entry& e : gEntries)
        if (e.id >= 0 && e.key == key) {
            e.id = id;  // another thread looked it up meanwhile
            return id;
        }
    gEntries[gNext] = Entry{key, id};
    gNext = (gNext + 1) % kEntries;
    return id;
}

void forgetQueueId(key_t key, int id) {
    std::lock_guard<std::mutex> lock(gLock);
    for (Entry& e : gEntries)
        if (e.id == id && e.key == key) e.id = -1;
}

void forgetQueueIds() {
    std::lock_guard<std::mutex> lock(gLock);
    for (Entry& e : gEntries) e = Entry{};
    gNext = 0;
}

}  // namespace msgq
