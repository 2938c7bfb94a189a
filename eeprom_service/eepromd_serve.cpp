// eepromd: the reads and writes of one request.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eepromd.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

constexpr int kVerifyReads = 20000;  // looks at a chunk's last byte
constexpr int64_t kVerifyPauseMs = 5;

bool inWindow(const EepromMsg* msg) {
    return msg->length <= kEepromdDataMax && msg->offset < EEBURN_WINDOW_SIZE &&
           msg->length <= EEBURN_WINDOW_SIZE - msg->offset;
}

// The chunk is judged by its last byte in the window alone, as the driver's
// read-back is not used: the byte must show the written value within the
// budget of reads, with one pause after the first miss.
bool chunkLanded(const EepromdContext* ctx, uint32_t lastOffset, uint8_t want) {
    for (int i = 0; i < kVerifyReads; i++) {
        if (ctx->window[lastOffset] == want) return true;
        if (i == 0) plat::sleepMs(kVerifyPauseMs);
    }
    return false;
}

// The whole window into the image, so that readers of the image see what
// the EEPROM holds, also after a write that failed part-way.
void refreshImage(EepromdContext* ctx) {
    for (uint32_t i = 0; i < EEBURN_WINDOW_SIZE; i++) ctx->image[i] = ctx->window[i];
}

}  // namespace

int read_eeprom(EepromdContext* ctx, EepromMsg* msg) {
    for (uint32_t i = 0; i < msg->length; i++) msg->data[i] = ctx->window[msg->offset + i];
    return 0;
}

int write_eeprom(EepromdContext* ctx, EepromMsg* msg) {
    bool verified = true;
    for (uint32_t done = 0; done < msg->length;) {
        uint32_t start = msg->offset + done;
        uint32_t chunk = EEBURN_PAGE_SIZE - start % EEBURN_PAGE_SIZE;
        if (chunk > msg->length - done) chunk = msg->length - done;
        // The driver hands back its read-back in the buffer: a copy keeps
        // the request's own bytes for the check.
        uint8_t bytes[EEBURN_PAGE_SIZE];
        std::memcpy(bytes, msg->data + done, chunk);
        EepromIoReq io{reinterpret_cast<uintptr_t>(bytes), start, chunk, 1, 0};
        if (ctx->driver.ioctl(ctx->driver.fd, EEBURN_IOC_PAGE_WRITE, &io) < 0) {
            // Refused: nothing more of this request is written, the client
            // gets its answer and the service goes on.
            int err = errno;
            std::perror("eeprom");
            plat::logMsg(LOG_ERR, "write_eeprom: driver refused %u bytes at %u, errno %d\n", chunk,
                         start, err);
            refreshImage(ctx);  // the chunks before this one are written
            return -1;
        }
        if (!chunkLanded(ctx, start + chunk - 1, msg->data[done + chunk - 1])) verified = false;
        done += chunk;
    }
    if (msg->length > 0) refreshImage(ctx);
    if (!verified) {
        std::printf("%s: write to eeprom failed\n", "write_eeprom");
        return -1;
    }
    return 0;
}

int eeprom_rd_wr(EepromdContext* ctx, EepromMsg* msg) {
    switch (msg->op) {
        case kEepromOpRead:
            if (!inWindow(msg)) {
                msg->status = kEepromStatusReadFailed;
                break;
            }
            msg->status = kEepromStatusDone;
            read_eeprom(ctx, msg);
            break;
        case kEepromOpWrite:
            if (!inWindow(msg)) {
                msg->status = kEepromStatusWriteFailed;
                break;
            }
            msg->status = kEepromStatusDone;
            if (write_eeprom(ctx, msg) == -1) msg->status = kEepromStatusWriteFailed;
            break;
        default:  // answered as sent
            break;
    }
    return 0;
}
