// Identity EEPROM access: raw reads and writes of the factory area through
// the EEPROM records (handle base 0), its image loaded at start, and the
// system type.
#include "IO_module/identity.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "device/eeprom.h"
#include "modmsg/frame_io.h"

std::atomic<uint16_t> system_type{kSystemTypeHub};
std::atomic<uint8_t> chassis_type{kSystemTypeHub};

namespace {

constexpr int kIdentityHandle = 0;
uint8_t peeprom[kIdentityWindow];  // bytes 0-145 and a zero byte

int typeByte() {
    const uint8_t b = peeprom[kIdentitySystemType];
    return b == ':' ? 0 : b;
}

}  // namespace

size_t getEEInfoBin(uint8_t* dst, uint32_t offset, size_t length) {
    std::memset(dst, 0, length);
    for (size_t done = 0; done < length;) {
        EepromReq req{};
        req.offset = uint32_t(offset + done);
        req.length = uint32_t(std::min<size_t>(length - done, kEepromReqMax));
        if (dsGetEeprom(kIdentityHandle, &req) == 0) std::memcpy(dst + done, req.data, req.length);
        done += req.length;
    }
    return length;
}

int setEEInfoBin(const uint8_t* src, uint32_t offset, size_t length) {
    for (size_t done = 0; done < length;) {
        EepromReq req{};
        req.offset = uint32_t(offset + done);
        req.length = uint32_t(std::min<size_t>(length - done, kEepromReqMax));
        std::memcpy(req.data, src + done, req.length);
        if (dsSetEeprom(kIdentityHandle, &req) != 0) return -1;
        done += req.length;
    }
    return 0;
}

void globalvarInit() {
    getEEInfoBin(peeprom, 0, kIdentityRead);
    peeprom[kIdentityRead] = 0;
    system_type = kSystemTypeHub;
    chassis_type = kSystemTypeHub;
    for (auto& n : numRByteIntr) n = 0;
}

int getSystemType() {
    return typeByte();
}
int getChassisType() {
    return typeByte();
}

size_t getFactoryInfo(_MsgBuf* f) {
    if (f->address().kind() == kMsgKindStored) return mod_setIdentityText(f);
    return getFactoryInfoRead(f);
}

size_t getFactoryInfoRead(_MsgBuf*) {
    return 0;
}
