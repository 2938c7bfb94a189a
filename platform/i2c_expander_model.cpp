#include "platform/i2c_expander_model.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/fd.h"
#include "platform/mapped_file.h"
#include "platform/root.h"

namespace plat::expander_model {

namespace {

constexpr uint32_t kMagic = 0x45585030;  // "EXP0"
constexpr size_t kLogSize = 4096;
constexpr uint8_t kRegInput = 0;
constexpr uint8_t kRegOutput = 2;
constexpr uint8_t kRegDirection = 6;

struct Chip {
    uint8_t regs[8];     // input pair (unused: computed), output, polarity, direction
    uint8_t outside[2];  // levels driven from outside on each port
    uint8_t pointer;     // register of the next byte
    uint8_t present;
    uint8_t shortReads;
    // Keys held by a script: keyMask's pins read low for keyHold more input
    // reads, then keyRelease more reads pass before the script is done.
    uint8_t keyMask[2];
    uint32_t keyHold;
    uint32_t keyRelease;
    uint64_t inputReads;
};

// One change of a chip's output register, stamped on the steady clock.
struct OutLogEntry {
    int64_t ms;
    uint8_t addr;
    uint8_t ports[2];
};
constexpr size_t kOutLogSize = 1024;

struct LogEntry {
    uint8_t addr;
    uint8_t read;
    uint8_t count;  // bytes kept in data
    int16_t result;
    uint8_t data[4];
};

// The file's contents. Host-only, so native layout.
struct Map {
    uint32_t magic;
    // Set once the file is replaced by a new model or removed: a process
    // that keeps this mapping then maps the file at the path afresh.
    std::atomic<uint32_t> replaced;
    pthread_mutex_t lock;  // robust, process-shared
    Chip chips[2];
    uint64_t logTotal;
    LogEntry log[kLogSize];
    uint64_t outTotal;
    OutLogEntry outLog[kOutLogSize];
};

int64_t steadyMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void logOutputs(Map* m, int addr, const Chip& c) {
    OutLogEntry& e = m->outLog[m->outTotal % kOutLogSize];
    m->outTotal++;
    e.ms = steadyMs();
    e.addr = uint8_t(addr);
    e.ports[0] = c.regs[kRegOutput];
    e.ports[1] = c.regs[kRegOutput + 1];
}

std::string mapPath() {
    return rootPath(kMapPath);
}

Map* mapFile(int flags) {
    Fd fd(::open(mapPath().c_str(), flags | O_CLOEXEC));
    if (!fd) return nullptr;
    return static_cast<Map*>(mapCheckedFile(fd.get(), sizeof(Map), PROT_READ | PROT_WRITE, kMagic));
}

// Tells the processes that keep the model of fd mapped that it is no longer
// the model at the path.
void markReplaced(int fd) {
    if (fd < 0) return;
    void* p = mapCheckedFile(fd, sizeof(Map), PROT_READ | PROT_WRITE, kMagic);
    if (!p) return;
    static_cast<Map*>(p)->replaced.store(1, std::memory_order_release);
    ::munmap(p, sizeof(Map));
}

Map* keptMap();

// The model for one call: the process's kept mapping.
class Mapped {
   public:
    Mapped() : m_(keptMap()) {}
    Map* get() const { return m_; }

   private:
    Map* m_;
};

class Locked {
   public:
    explicit Locked(Map* m) : m_(m) {
        if (pthread_mutex_lock(&m_->lock) == EOWNERDEAD) pthread_mutex_consistent(&m_->lock);
    }
    ~Locked() { pthread_mutex_unlock(&m_->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    Map* m_;
};

Chip* chipAt(Map* m, int addr) {
    for (int i = 0; i < 2; ++i)
        if (kChipAddr[i] == addr) return &m->chips[i];
    return nullptr;
}

uint8_t readRegister(const Chip& c, uint8_t reg, bool keysHeld) {
    if (reg == kRegInput || reg == kRegInput + 1) {
        int port = reg & 1;
        uint8_t dir = c.regs[kRegDirection + port];
        uint8_t outside = c.outside[port];
        if (keysHeld) outside = uint8_t(outside & ~c.keyMask[port]);
        return (uint8_t)((outside & dir) | (c.regs[kRegOutput + port] & ~dir));
    }
    return c.regs[reg];
}

void logExchange(Map* m, int addr, bool read, ssize_t result, const uint8_t* buf, size_t len) {
    LogEntry& e = m->log[m->logTotal % kLogSize];
    m->logTotal++;
    e.addr = (uint8_t)addr;
    e.read = read;
    e.result = (int16_t)result;
    size_t kept = result > 0 ? (size_t)result : (read ? 0 : len);
    e.count = (uint8_t)std::min(kept, sizeof e.data);
    std::memcpy(e.data, buf, e.count);
}

// Applies f to the chip at addr under the model lock.
template <typename F>
bool withChip(int addr, F f) {
    Mapped m;
    if (!m.get()) return false;
    Locked lock(m.get());
    Chip* c = chipAt(m.get(), addr);
    if (!c) {
        errno = ENXIO;
        return false;
    }
    f(*c);
    return true;
}

std::optional<std::array<uint8_t, 2>> pair(int addr, uint8_t reg) {
    std::array<uint8_t, 2> v{};
    if (!withChip(addr, [&](Chip& c) { v = {c.regs[reg], c.regs[reg + 1]}; })) return std::nullopt;
    return v;
}

// Sets up a new model: its process-shared lock and every chip as at power-up.
bool initModel(void* p) {
    Map* m = static_cast<Map*>(p);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool ok = pthread_mutex_init(&m->lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    for (Chip& c : m->chips) {
        std::memset(c.regs, 0xFF, sizeof c.regs);
        c.regs[4] = c.regs[5] = 0;  // no polarity inversion
        c.outside[0] = c.outside[1] = 0xFF;
        c.present = 1;
    }
    m->magic = kMagic;
    return ok;
}

}  // namespace

bool create() {
    // As the board's i2c device: the owner and its group (the operators'
    // sessions are in the group root; resetUc pulses a line from them).
    // The complete model appears at once: no process sees it half set up.
    return makeMappedFile(mapPath(), sizeof(Map), 0660, initModel, markReplaced);
}

bool remove() {
    const std::string path = mapPath();
    Fd old(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (::unlink(path.c_str()) != 0) return false;
    markReplaced(old.get());
    return true;
}

bool setInputs(int addr, uint8_t port0, uint8_t port1) {
    return withChip(addr, [&](Chip& c) {
        c.outside[0] = port0;
        c.outside[1] = port1;
    });
}

bool setInputPin(int addr, int port, int bit, bool level) {
    if (port < 0 || port > 1 || bit < 0 || bit > 7) {
        errno = EINVAL;
        return false;
    }
    return withChip(addr, [&](Chip& c) {
        uint8_t mask = (uint8_t)(1u << bit);
        c.outside[port] =
            level ? (uint8_t)(c.outside[port] | mask) : (uint8_t)(c.outside[port] & ~mask);
    });
}

std::optional<std::array<uint8_t, 2>> outputs(int addr) {
    return pair(addr, kRegOutput);
}
std::optional<std::array<uint8_t, 2>> directions(int addr) {
    return pair(addr, kRegDirection);
}

bool setPresent(int addr, bool present) {
    return withChip(addr, [&](Chip& c) { c.present = present; });
}

bool setShortReads(int addr, bool on) {
    return withChip(addr, [&](Chip& c) { c.shortReads = on; });
}

bool pressKeys(int addr, int port, uint8_t mask, uint32_t holdReads, uint32_t releaseReads) {
    if (port < 0 || port > 1) {
        errno = EINVAL;
        return false;
    }
    return withChip(addr, [&](Chip& c) {
        c.keyMask[0] = c.keyMask[1] = 0;
        c.keyMask[port] = mask;
        c.keyHold = holdReads;
        c.keyRelease = releaseReads;
    });
}

std::optional<uint32_t> keyReadsLeft(int addr) {
    uint32_t left = 0;
    if (!withChip(addr, [&](Chip& c) { left = c.keyHold + c.keyRelease; })) return std::nullopt;
    return left;
}

std::optional<uint64_t> inputReads(int addr) {
    uint64_t n = 0;
    if (!withChip(addr, [&](Chip& c) { n = c.inputReads; })) return std::nullopt;
    return n;
}

std::vector<OutputChange> outputChanges(uint64_t& cursor) {
    std::vector<OutputChange> out;
    Mapped m;
    if (!m.get()) return out;
    Locked lock(m.get());
    const uint64_t total = m.get()->outTotal;
    if (cursor + kOutLogSize < total) cursor = total - kOutLogSize;
    for (; cursor < total; ++cursor) {
        const OutLogEntry& e = m.get()->outLog[cursor % kOutLogSize];
        out.push_back({e.ms, e.addr, e.ports[0], e.ports[1]});
    }
    return out;
}

std::vector<Exchange> exchanges() {
    std::vector<Exchange> out;
    Mapped m;
    if (!m.get()) return out;
    Locked lock(m.get());
    uint64_t total = m.get()->logTotal;
    uint64_t first = total > kLogSize ? total - kLogSize : 0;
    for (uint64_t i = first; i < total; ++i) {
        const LogEntry& e = m.get()->log[i % kLogSize];
        out.push_back(
            {e.addr, e.read != 0, e.result, std::vector<uint8_t>(e.data, e.data + e.count)});
    }
    return out;
}

bool clearExchanges() {
    Mapped m;
    if (!m.get()) return false;
    Locked lock(m.get());
    m.get()->logTotal = 0;
    return true;
}

void* open() {
    return keptMap();
}

namespace {

// The bus is opened for every expander access (the gateway does so a
// thousand times a second) and boardsim reaches the model at every change
// of its lines, so each process maps the model once and keeps it, without
// a look at the file: a model made anew (boardsim restarted) or removed
// marks the old one replaced, and the file at the path is mapped afresh,
// as it is when the root changed. The old mapping stays, as a bus may
// still be using it.
Map* keptMap() {
    static std::mutex cacheLock;
    static std::atomic<Map*> cached{nullptr};
    static std::atomic<unsigned> cachedRoot{0};

    // The kept mapping is taken without the lock while it holds.
    auto holds = [](Map* m) {
        return m && cachedRoot.load(std::memory_order_acquire) == rootGeneration() &&
               m->replaced.load(std::memory_order_acquire) == 0;
    };
    if (Map* m = cached.load(std::memory_order_acquire); holds(m)) return m;
    std::lock_guard<std::mutex> lock(cacheLock);
    if (Map* m = cached.load(std::memory_order_acquire); holds(m)) return m;
    cached.store(nullptr, std::memory_order_release);
    cachedRoot.store(rootGeneration(), std::memory_order_release);
    Map* m = mapFile(O_RDWR);
    cached.store(m, std::memory_order_release);
    return m;
}

}  // namespace

void close(void*) {}

ssize_t transfer(void* state, int addr, bool read, uint8_t* buf, size_t len) {
    Map* m = static_cast<Map*>(state);
    Locked lock(m);
    Chip* c = chipAt(m, addr);
    ssize_t result;
    if (!c || !c->present) {
        result = -1;
    } else if (read) {
        size_t n = c->shortReads ? std::min<size_t>(len, 1) : len;
        // A read from the input register counts for the key script.
        bool held = false;
        if (c->pointer == kRegInput && n > 0) {
            c->inputReads++;
            if (c->keyHold > 0) {
                held = true;
                c->keyHold--;
            } else if (c->keyRelease > 0) {
                c->keyRelease--;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            buf[i] = readRegister(*c, c->pointer, held);
            c->pointer ^= 1;  // reads move within the register pair
        }
        result = (ssize_t)n;
    } else {
        if (len > 0) c->pointer = buf[0] & 7;
        const uint8_t out0 = c->regs[kRegOutput], out1 = c->regs[kRegOutput + 1];
        for (size_t i = 1; i < len; ++i) {
            if (c->pointer > kRegInput + 1) c->regs[c->pointer] = buf[i];  // inputs are read-only
            c->pointer ^= 1;
        }
        if (c->regs[kRegOutput] != out0 || c->regs[kRegOutput + 1] != out1) logOutputs(m, addr, *c);
        result = (ssize_t)len;
    }
    logExchange(m, addr, read, result, buf, len);
    if (result < 0) errno = ENXIO;
    return result;
}

}  // namespace plat::expander_model
