#include "platform/eeburn.h"

#include <eechip.h>
#include <fcntl.h>
#include <kservice.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "board.h"
#include "platform/eeprom_window.h"
#include "platform/root.h"

namespace plat {

namespace {

// The in-process driver and the chip model over the mapped window file.
struct SimDevice {
    std::once_flag once;
    bool loaded = false;
    eechip chip;
    kservice_bus bus;
    std::mutex requests;  // one request per process at a time: flock is per file
    std::string faults;   // the fault file's text last applied
};

SimDevice& sim() {
    static SimDevice& d = *new SimDevice;  // never destroyed: threads may write at exit
    return d;
}

bool loadSimDriver(SimDevice& d) {
    std::call_once(d.once, [&d] {
        int fd = memOpen();
        if (fd < 0) return;
        void* mem = memMap(fd, EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
        ::close(fd);  // the mapping stays
        if (mem == MAP_FAILED) return;
        eechip_init(&d.chip, static_cast<uint8_t*>(mem));
        d.bus = eechip_bus(&d.chip);
        kservice_attach_window(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE, &d.bus);
        d.loaded = kservice_module_init() == 0;
    });
    return d.loaded;
}

// Holds the window file's lock for one request.
class FileLock {
   public:
    explicit FileLock(int fd) : fd_(fd) {
        while ((rc_ = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (rc_ == 0) ::flock(fd_, LOCK_UN);
    }
    bool held() const { return rc_ == 0; }

   private:
    int fd_;
    int rc_;
};

// The fault file's text, "" when there is none.
std::string faultText() {
    std::string text;
    FILE* f = std::fopen(rootPath(kEeburnSimFaults).c_str(), "re");
    if (!f) return text;
    char buf[128];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// A changed fault file starts the chip afresh with its faults.
void applyFaults(SimDevice& d) {
    std::string text = faultText();
    if (text == d.faults) return;
    d.faults = text;
    eechip_init(&d.chip, d.chip.mem);
    int sleeps = 0;
    if (std::sscanf(text.c_str(), "busy_sleeps %d", &sleeps) == 1) d.chip.busy_sleeps = sleeps;
}

// One line per request in the request log, when the log file exists.
void logRequest(const EepromIoReq& in, const EepromIoReq* out, long rc) {
    int fd = ::open(rootPath(kEeburnSimLog).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    char line[96];
    int n = std::snprintf(line, sizeof line, "offset=%u length=%u write=%u polls=%u result=%ld\n",
                          in.offset, in.length, in.write, rc == 0 ? out->length : 0u, rc);
    if (n > 0 && ::write(fd, line, size_t(n)) != n) {
        // A short log line is the test's loss, never the request's.
    }
    ::close(fd);
}

}  // namespace

int eeburnOpen() {
    if (!simulated()) return board::eeburnOpen();
    // The device's descriptor is the window file: its lock serialises the
    // requests of all processes.
    int fd = ::open(eepromWindowFile().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!loadSimDriver(sim())) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

int eeburnIoctl(int fd, unsigned long request, EepromIoReq* req) {
    if (!simulated()) return board::eeburnIoctl(fd, request, req);
    SimDevice& d = sim();
    if (!loadSimDriver(d)) {
        errno = ENODEV;
        return -1;
    }
    std::lock_guard<std::mutex> inProcess(d.requests);
    FileLock lock(fd);
    if (!lock.held()) return -1;
    applyFaults(d);
    EepromIoReq in{};
    if (req) in = *req;
    long rc = kservice_ioctl(static_cast<unsigned>(request),
                             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(req)));
    logRequest(in, req, rc);
    if (rc < 0) {
        errno = static_cast<int>(-rc);
        return -1;
    }
    return 0;
}

eechip* eeburnSimChip() {
    SimDevice& d = sim();
    return d.loaded ? &d.chip : nullptr;
}

}  // namespace plat
