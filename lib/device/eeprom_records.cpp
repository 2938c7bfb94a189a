// EEPROM record reads and writes: the image under the lock, page writes
// through the driver.
#include <fcntl.h>
#include <pinctl/segment.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "device/eeprom.h"
#include "eeprom_lock.h"
#include "platform/eeburn.h"
#include "platform/exit.h"
#include "platform/log.h"

namespace {

std::mutex gOpenMutex;
int eeburn_fd = 0;  // 0 until the first write

enum class Burn { Ok, NoDevice, Refused, Bad };

int device() {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    if (eeburn_fd <= 0) {
        int fd = plat::eeburnOpen();
        if (fd < 0) return -1;
        eeburn_fd = fd;
    }
    return eeburn_fd;
}

bool deviceOpen() {
    return device() >= 0;
}

// Writes length bytes of data at the absolute offset, one page chunk at a
// time. The data then hold what the device read back; with an image, every
// chunk the device took is copied there from that read-back, so the image
// never disagrees with the EEPROM even when a chunk fails.
Burn burnPages(uint32_t offset, uint8_t* data, uint32_t length, unsigned char* image) {
    int fd = device();
    if (fd < 0) return Burn::NoDevice;
    for (uint32_t done = 0; done < length;) {
        uint32_t start = offset + done;
        uint32_t chunk = kEepromPage - start % kEepromPage;
        if (chunk > length - done) chunk = length - done;
        uint8_t sent[kEepromPage];
        std::memcpy(sent, data + done, chunk);
        EepromIoReq io{reinterpret_cast<uintptr_t>(data + done), start, chunk, 1, 0};
        if (plat::eeburnIoctl(fd, EEBURN_IOC_PAGE_WRITE, &io) != 0) return Burn::Refused;
        if (image) std::memcpy(image + start, data + done, chunk);
        if (io.length > kEepromMaxPolls || std::memcmp(sent, data + done, chunk) != 0)
            return Burn::Bad;
        done += chunk;
    }
    return Burn::Ok;
}

[[noreturn]] void burnFailed(Burn b) {
    if (b == Burn::NoDevice) std::abort();
    plat::logMsg(LOG_ERR, "%s", b == Burn::Refused ? "eeprom ioctl\n" : "eeprom write error\n");
    plat::endProcess(1);  // the caller's siblings may still run
}

bool inImage(const char* who, int handle, const EepromReq* r) {
    if (r && handle >= 0 && r->length <= kEepromReqMax && r->offset <= kEepromSize &&
        uint64_t(handle) + r->offset + r->length <= kEepromSize)
        return true;
    plat::logMsg(LOG_ERR, "%s: request outside the EEPROM (base %d, offset %u, length %u)\n", who,
                 handle, r ? r->offset : 0, r ? r->length : 0);
    return false;
}

}  // namespace

int rtcInit() {
    return kSysDbBase;
}

int dsEepromWritable() {
    if (deviceOpen()) return 0;
    int err = errno;
    plat::logMsg(LOG_ERR, "eeprom device: %s\n", std::strerror(err));
    errno = err;
    return -1;
}

int rtcClose(int handle) {
    if (handle >= 0) return 0;
    plat::logMsg(LOG_ERR, "RTC FD fault\n");
    return -1;
}

int dsGetEeprom(int handle, EepromReq* request) {
    if (!inImage("dsGetEeprom", handle, request)) return -1;
    unsigned char* image = get_shm_eepromp();
    device::EepromLock lock("Broken eeprom read semaphore\n");
    std::memcpy(request->data, image + handle + request->offset, request->length);
    return 0;
}

int dsSetEeprom(int handle, EepromReq* request) {
    if (!inImage("dsSetEeprom", handle, request)) return -1;
    if (request->length == 0) return 0;
    unsigned char* image = get_shm_eepromp();
    device::EepromLock lock("Broken eeprom write semaphore\n");
    Burn b = burnPages(handle + request->offset, request->data, request->length, image);
    lock.release();
    if (b != Burn::Ok) burnFailed(b);
    return 0;
}

int dsSetBootloaderInfo(int handle, EepromReq* request) {
    if (handle < 0) return -1;
    return dsSetEeprom(handle, request);
}

int write_eeprom(EepromReq* request) {
    if (!inImage("write_eeprom", 0, request)) return -1;
    if (request->length == 0) return 0;
    Burn b = burnPages(request->offset, request->data, request->length, nullptr);
    if (b != Burn::Ok) burnFailed(b);
    return 0;
}
