// The lock of the process mirror _sysinfo.
#include "sysdb_mirror.h"

#include <cstring>
#include <mutex>

namespace {

// Never destroyed: getters may run on threads that outlive static
// destruction at exit.
std::mutex& mirrorLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

void sysdbPublish(void* field, const void* from, size_t n) {
    std::lock_guard<std::mutex> hold(mirrorLock());
    std::memcpy(field, from, n);
}
