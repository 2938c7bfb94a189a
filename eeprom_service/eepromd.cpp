// eepromd: start-up. Gets the image, the driver, the service queue and the
// window mapping, then serves the queue until a receive fails.
#include "eepromd.h"

#include <pinctl/segment.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/eeburn.h"
#include "platform/eeprom_window.h"
#include "platform/log.h"

namespace {

// Acquires what the service needs in a fixed order and gathers it in one context for
// eeprom_thread. A missing driver or context aborts through here, while a failed queue or window
// makes main return nonzero.
[[noreturn]] void abortWith(const char* text) {
    std::puts(text);
    std::fflush(stdout);
    std::abort();
}

}  // namespace

int main() {
    // Messages come out at each newline even when stdout is a pipe or file; this must precede any
    // output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    plat::logOpen("eepromd");
    unsigned char* shm_eepromp = get_shm_eepromp();

    int eeburn_fd = plat::eeburnOpen();
    if (eeburn_fd < 0) abortWith("Unable to open eeburn");

    auto* ctx = new (std::nothrow) EepromdContext{};
    if (!ctx) abortWith("Unable to allocate memory for thread arg");
    ctx->image = shm_eepromp;
    ctx->driver = {eeburn_fd, plat::eeburnIoctl};

    ctx->queue = openServiceQueue();
    if (ctx->queue == mqd_t(-1)) {
        std::perror("Server: mq_open (server)");
        return 1;
    }

    ctx->memFd = plat::memOpen();
    if (ctx->memFd < 0) {
        std::printf("%s: unable to open %s\n", "main", "/dev/mem");
        return -1;
    }
    void* map = plat::memMap(ctx->memFd, EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
    if (map == MAP_FAILED) {
        std::printf("can't mmap 0x%x\n", EEBURN_WINDOW_PHYS);
        return -1;
    }
    // volatile makes each look at the window a real load, which the check after a page write
    // relies on.
    ctx->window = static_cast<volatile uint8_t*>(map);

    // Does not return, so ctx is never freed.
    eeprom_thread(ctx);
}
