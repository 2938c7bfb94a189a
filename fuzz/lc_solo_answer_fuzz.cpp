// What lc-solo takes from its module serial port: receive records of any
// length and content, reassembled into an answer frame, checked, and taken
// apart by the handlers (a cached value's token, the EEPROM window's dump).
// Input: one byte of opcode choice and index, then records, each a length
// byte and that many bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lcsolo.h"

namespace {

const uint8_t* gData = nullptr;
size_t gLeft = 0;

// The records of the input one by one; none left fails at once, so no
// exchange waits.
int fuzzReceive(int, int64_t, plat::UartRecord* rec) {
    if (gLeft == 0) return -1;
    size_t n = std::min<size_t>(gData[0], gLeft - 1);
    rec->length = uint16_t(n == 0 ? gData[0] : n);  // a length the bytes lack stays as given
    rec->status = 0;
    std::memcpy(rec->data, gData + 1, n);
    gData += n + 1;
    gLeft -= n + 1;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        sem_init(&sem_ipc, 0, 1);
        uCfd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        soloUartReceive = fuzzReceive;
        return true;
    }();
    if (!ready || size < 1) return 0;
    static const uint32_t kOpcodes[] = {2, 11, 20, 24, 7, 5, 19};
    const uint8_t pick = data[0];
    gData = data + 1;
    gLeft = size - 1;
    soloResetState();
    isAlive = {1, 0};
    ReqStruct r{};
    r.index = 1 + pick % 5;
    uint32_t op = kOpcodes[(pick >> 3) % (sizeof kOpcodes / sizeof kOpcodes[0])];
    if (op == 7) {
        std::strcpy(r.value, "get 0 84");
        doEeprom(&r, op);
    } else if (op == 5) {
        doModelName(&r, op);
    } else if (op == 19) {
        doPollAlarmsStatus();
    } else {
        doRespParseAllIndex(&r, op);
    }
    return 0;
}
