#include "platform/sysfs_changes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/fd.h"
#include "platform/mapped_file.h"
#include "platform/root.h"

namespace plat::sysfs_changes {

namespace {

constexpr uint32_t kMagic = 0x53595343;  // "SYSC"

// The file's contents. Host-only, so native layout.
struct Map {
    uint32_t magic;
    // Set once a new board made the file anew: its readers map the file
    // at the path again.
    std::atomic<uint32_t> replaced;
    std::atomic<uint32_t> count;  // bumped after each replacement or removal
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

// Maps the file of fd: writable when it was opened so (the board), else
// read-only (readers); null when it is no word file.
Map* mapFd(int fd, bool writable) {
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    return static_cast<Map*>(mapCheckedFile(fd, sizeof(Map), prot, kMagic));
}

struct Kept {
    Map* map;
    bool writable;
};

// Each process maps the word file once and keeps it; the file at the path is
// mapped again after a change of root or once the kept one was replaced.
// Old mappings stay: a reader's stamp may still point to one.
Kept keptMap() {
    static std::mutex lock;
    static Map* cached = nullptr;
    static bool cachedWritable = false;
    static unsigned cachedRoot = 0;

    std::lock_guard<std::mutex> guard(lock);
    if (cached && cachedRoot == rootGeneration() &&
        cached->replaced.load(std::memory_order_acquire) == 0)
        return {cached, cachedWritable};
    cachedRoot = rootGeneration();
    cached = nullptr;
    if (!simulated()) return {nullptr, false};
    const std::string path = rootPath(kMapPath);
    // Readers outside the owner may only read it.
    bool writable = true;
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd && errno == EACCES) {
        writable = false;
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!fd) return {nullptr, false};
    cached = mapFd(fd.get(), writable);
    cachedWritable = writable;
    return {cached, cachedWritable};
}

void markReplaced(int fd) {
    if (fd < 0) return;
    if (Map* m = mapFd(fd, true)) {
        m->replaced.store(1, std::memory_order_release);
        ::munmap(m, sizeof(Map));
    }
}

}  // namespace

bool create() {
    if (!simulated()) {
        errno = EPERM;
        return false;
    }
    // Readable as the sysfs files are; the board alone writes it.
    return makeMappedFile(
        rootPath(kMapPath), sizeof(Map), 0644,
        [](void* p) {
            static_cast<Map*>(p)->magic = kMagic;
            return true;
        },
        markReplaced);
}

void bump() {
    const Kept k = keptMap();
    if (k.map && k.writable) k.map->count.fetch_add(1, std::memory_order_release);
}

Stamp stamp() {
    const Kept k = keptMap();
    if (!k.map) return {};
    return {k.map, k.map->count.load(std::memory_order_acquire)};
}

bool movedSince(const Stamp& s) {
    const Map* m = static_cast<const Map*>(s.map);
    if (!m) return false;
    return m->replaced.load(std::memory_order_acquire) != 0 ||
           m->count.load(std::memory_order_acquire) != s.count;
}

}  // namespace plat::sysfs_changes
