// Slot value shared memory access: create or attach the segment of the
// fixed key and copy bytes in and out.
#include "msg/shmslot.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>

#include "platform/ipc_access.h"

namespace {

int shmid = -1;

// The segment of the chassis only: one another uid made is removed (and,
// on the server side, made again).
void* attach(size_t size, bool create, int* err) {
    if (size == 0) return nullptr;
    int id = plat::openSegment(kSlotShmKey, size, create, nullptr);
    if (id < 0) {
        if (err) *err = errno;
        return nullptr;
    }
    void* at = ::shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        if (err) *err = errno;
        return nullptr;
    }
    shmid = id;
    return at;
}

// Byte by byte: the other side reads while we write, and the copy must
// never be widened into something that reads past either end.
int copyBytes(const void* source, void* destination, size_t n) {
    if (!source || !destination || n == 0) return -1;
    auto* from = static_cast<const volatile unsigned char*>(source);
    auto* to = static_cast<volatile unsigned char*>(destination);
    for (size_t i = 0; i < n; i++) to[i] = from[i];
    return 0;
}

}  // namespace

void* shm_server_init(size_t size, int* err) {
    return attach(size, true, err);
}

void* shm_client_init(size_t size, int* err) {
    return attach(size, false, err);
}

int shm_write(const void* source, void* destination, size_t n) {
    return copyBytes(source, destination, n);
}

int shm_read(const void* source, void* destination, size_t n) {
    return copyBytes(source, destination, n);
}

int shmSlotId() {
    return shmid;
}
