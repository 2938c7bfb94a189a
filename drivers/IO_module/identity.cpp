// Identity EEPROM access: raw reads and writes of the factory area through
// the EEPROM records (handle base 0), its image loaded at start, the system
// type and the identity texts of the unit and its modules.
#include "IO_module/identity.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/value_ops.h"
#include "device/eeprom.h"
#include "modmsg/frame_io.h"
#include "msg/replies.h"
#include "platform/log.h"

// The unit's identity is served from a RAM image that globalvarInit loads once, while raw reads
// and writes go to the EEPROM records piece by piece. Identity requests enter at getFactoryInfo,
// which stores a module's answer in the database or builds a reply from the unit's own text and
// the slot records. Slot records are read under moduleLock; the image has no lock, so
// globalvarInit has to run before other threads read it.
std::atomic<uint16_t> system_type{kSystemTypeHub};
std::atomic<uint8_t> chassis_type{kSystemTypeHub};

namespace {

constexpr int kIdentityHandle = 0;
// Only setEEInfoBin goes through this pointer; reads call dsGetEeprom directly, so replacing the
// writer leaves them unaffected.
int (*gWriteRecord)(int, EepromReq*) = dsSetEeprom;
constexpr size_t kSlotTextMax = 16;  // a module's stored field and its zero
uint8_t peeprom[kIdentityWindow];    // bytes 0-145 and a zero byte

int typeByte() {
    const uint8_t b = peeprom[kIdentitySystemType];
    // A ':' marks the end of a text field, so here it counts as an empty field and gives 0 instead
    // of its character code.
    return b == ':' ? 0 : b;
}

// A field of the image as text, cut at ':'.
void imageText(char* text, uint32_t offset, size_t length) {
    // A field that fills all its 16 bytes has no terminator in the image, so it is copied into a
    // zeroed buffer one byte longer before it is cut.
    char field[kIdentityModelNameLen + 1] = {};
    std::memcpy(field, peeprom + offset, std::min(length, sizeof field - 1));
    getEEInfo(text, field, length);
}

using TextOp = void (*)(char*);

// The unit's own text and the slot record's field of an identity opcode.
struct IdentityField {
    int opcode;
    TextOp own;
    bool withOwn;  // module text answered as "%s-%s" with the unit's own
};
const IdentityField kFields[] = {
    {1, getSerialNumber, false},
    {3, getSwVersion, true},
    {4, getHwVersion, true},
    {5, getModelName, false},
};

// The nullptr case is not reached from this file, because callers pass an opcode that fieldOf
// found in kFields; both use the result without a check, so a new row there needs a case here.
const char* slotField(const ModuleSlotRecord& r, int opcode) {
    switch (opcode) {
        case 1:
            return r.serial;
        case 3:
            return r.swVersion;
        case 4:
            return r.hwVersion;
        case 5:
            return r.model;
        default:
            return nullptr;
    }
}

const IdentityField* fieldOf(int opcode) {
    for (const IdentityField& f : kFields)
        if (f.opcode == opcode) return &f;
    return nullptr;
}

// The whole unit: {count, {slot, text, zero}...}, slot 0 first.
size_t unitList(_MsgBuf* f, const IdentityField& id) {
    uint8_t* p = f->payload;
    char own[kValueTextRoom] = {};
    id.own(own);
    // Byte 0 is reserved for the count, which is known only at the end.
    size_t len = 1;
    uint8_t count = 0;
    auto put = [&](uint8_t slot, const char* text) {
        const size_t n = std::strlen(text);
        // An entry costs its text plus two bytes: a 5-character text takes 7, for the slot number,
        // the characters and the zero. One that does not fit whole is left out, so the count
        // matches the entries written.
        if (len + n + 2 > kMsgPayloadMax) return false;
        p[len] = slot;
        std::memcpy(p + len + 1, text, n);
        p[len + 1 + n] = 0;
        len += n + 2;
        ++count;
        return true;
    };
    // The unit's entry is written even when its text is empty, whereas modules without a text are
    // skipped below.
    put(0, own);
    std::lock_guard<std::mutex> lock(moduleLock);
    for (int i = 0; i < kModuleSlots; ++i) {
        const ModuleSlotRecord& r = module[i];
        if (!mod_IsKnown(r)) continue;
        const char* text = slotField(r, id.opcode);
        if (!text[0]) continue;
        if (!put(uint8_t(i + 1), text)) break;
    }
    p[0] = count;
    return len;
}

// One slot's text on the datagram endpoint.
size_t slotText(_MsgBuf* f, const IdentityField& id) {
    const int slot = f->address().slot();
    char text[kMsgPayloadMax] = {};
    if (slot == 0) {
        id.own(text);
    } else if (slot <= kModuleSlots) {
        char stored[kSlotTextMax + 1];
        {
            // The field is copied out under the lock and formatted after it is released, so the
            // lock is not held while the unit's own text is fetched.
            std::lock_guard<std::mutex> lock(moduleLock);
            const ModuleSlotRecord& r = module[slot - 1];
            if (!mod_IsKnown(r)) return 0;
            std::snprintf(stored, sizeof stored, "%s", slotField(r, id.opcode));
        }
        if (!stored[0]) std::snprintf(stored, sizeof stored, "%s", kAnsNA);
        if (id.withOwn) {
            char own[kValueTextRoom] = {};
            id.own(own);
            // A module's stored "2.1" with the unit's "1.3" gives "2.1-1.3", and the reply length
            // is then 8 with the zero byte.
            std::snprintf(text, sizeof text, "%s-%s", stored, own);
        } else {
            std::snprintf(text, sizeof text, "%s", stored);
        }
    } else {
        return 0;
    }
    // The limit of one less than the payload size leaves room for the terminator.
    const size_t n = strnlen(text, kMsgPayloadMax - 1);
    std::memcpy(f->payload, text, n);
    f->payload[n] = 0;
    return n + 1;
}

}  // namespace

ssize_t getEEInfoBin(uint8_t* dst, uint32_t offset, size_t length) {
    std::memset(dst, 0, length);
    bool complete = true;
    for (size_t done = 0; done < length;) {
        EepromReq req{};
        req.offset = uint32_t(offset + done);
        req.length = uint32_t(std::min<size_t>(length - done, kEepromReqMax));
        if (dsGetEeprom(kIdentityHandle, &req) == 0)
            std::memcpy(dst + done, req.data, req.length);
        else
            complete = false;
        // The position advances after a failed piece too, so later pieces are still read and only
        // the failed one stays zero.
        done += req.length;
    }
    return complete ? ssize_t(length) : -1;
}

// Stops at the first failing piece, and pieces already written stay written, so -1 can mean a
// partly changed area. The range is the caller's to check, as msg_eepromProc does; a length of 0
// writes nothing and succeeds.
int setEEInfoBin(const uint8_t* src, uint32_t offset, size_t length) {
    for (size_t done = 0; done < length;) {
        EepromReq req{};
        req.offset = uint32_t(offset + done);
        req.length = uint32_t(std::min<size_t>(length - done, kEepromReqMax));
        std::memcpy(req.data, src + done, req.length);
        if (gWriteRecord(kIdentityHandle, &req) != 0) return -1;
        done += req.length;
    }
    return 0;
}

void identityWriterForTest(int (*write)(int, EepromReq*)) {
    gWriteRecord = write ? write : dsSetEeprom;
}

size_t getEEInfo(char* dst, const char* text, size_t limit) {
    size_t n = 0;
    // The limit is tested before text[n] is read, so a field without a terminator is not overrun.
    // dst needs limit + 1 bytes; "AB12:xy" with limit 16 gives "AB12" and returns 4.
    while (n < limit && text[n] != 0 && text[n] != ':') {
        dst[n] = text[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

void globalvarInit() {
    if (getEEInfoBin(peeprom, 0, kIdentityRead) < 0)
        plat::logMsg(LOG_ERR, "%s: identity EEPROM not fully read, zeros kept\n", "globalvarInit");
    peeprom[kIdentityRead] = 0;
    // Both are set to the hub type whatever byte 140 of the image holds; getSystemType and
    // getChassisType report that byte instead.
    system_type = kSystemTypeHub;
    chassis_type = kSystemTypeHub;
    for (auto& n : numRByteIntr) n = 0;
}

const uint8_t* identityImage() {
    return peeprom;
}

int getSystemType() {
    return typeByte();
}
int getChassisType() {
    return typeByte();
}

void getSerialNumber(char* text) {
    imageText(text, kIdentitySerial, kIdentitySerialLen);
}
void getModelName(char* text) {
    imageText(text, kIdentityModelName, kIdentityModelNameLen);
}
void getSwVersion(char* text) {
    std::snprintf(text, kValueTextRoom, "%s", kUnitSwVersion);
}
void getHwVersion(char* text) {
    // Printed in hexadecimal without a prefix, so a board value of 26 reads "1a".
    std::snprintf(text, kValueTextRoom, "%x", HWVER_GETVAL());
}
void getHubId(char* text) {
    std::snprintf(text, kValueTextRoom, "%d", readHubId());
}

size_t getFactoryInfo(_MsgBuf* f) {
    if (f->address().kind() == kMsgKindStored) return mod_setIdentityText(f);
    return getFactoryInfoRead(f);
}

size_t getFactoryInfoRead(_MsgBuf* f) {
    const IdentityField* id = fieldOf(f->opcode());
    if (!id) return 0;
    // The list is tested before the channel, so it is answered on any channel, while a single
    // slot's text needs the endpoint channel.
    if (f->address().kind() == kMsgKindUnitList) return unitList(f, *id);
    if (f->address().channel() != kMsgChanEndpoint) return 0;
    // When slotText returns 0 for an unknown module or slot, the payload still starts with an
    // empty text instead of request bytes.
    f->payload[0] = 0;
    return slotText(f, *id);
}
