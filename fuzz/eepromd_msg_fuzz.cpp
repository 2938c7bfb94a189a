// A message on the EEPROM service queue, as eepromd receives it: the reply
// name's check and the request run on a window and image of their own, with
// a driver that aborts on any chunk outside one page of the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eepromd.h"
#include "platform/clock.h"

namespace {

std::vector<uint8_t> gWindow(EEBURN_WINDOW_SIZE), gImage(EEBURN_WINDOW_SIZE);

int pageWrite(int, unsigned long request, EepromIoReq* io) {
    if (request != EEBURN_IOC_PAGE_WRITE || !io->write ||
        !eeburn_request_fits(io->offset, io->length))
        std::abort();
    std::memcpy(gWindow.data() + io->offset,
                reinterpret_cast<const uint8_t*>(uintptr_t(io->buffer)), io->length);
    io->length = 0;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::FakeClock::install();  // the check's pause costs no time
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char buffer[352] = {};  // the service's receive buffer
    std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
    EepromMsg msg{};
    std::memcpy(&msg, buffer, sizeof msg);
    if (!replyNameValid(msg.replyQueue)) return 0;
    EepromdContext ctx;
    ctx.window = gWindow.data();
    ctx.image = gImage.data();
    ctx.driver = {3, pageWrite};
    eeprom_rd_wr(&ctx, &msg);
    return 0;
}
