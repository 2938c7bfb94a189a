// Identity and versions of a detected card: the controller's software and
// hardware versions told to the module once, its serial number, model and
// versions read until each is held. A text the gateway does not hold yet
// reads NA and is asked again on the next pass; a card whose exchange
// failed or whose version is not valid gets no alarm service.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lc.h"
#include "platform/text.h"

uint32_t* sw_update_version = nullptr;
uint32_t* hw_update_version = nullptr;

namespace {

bool printable(const char* s) {
    for (; *s; s++)
        if (!std::isprint(static_cast<unsigned char>(*s))) return false;
    return true;
}

}  // namespace

int updateVersions(uint32_t opcode, const void* payload, size_t length, BoardInfo* rec) {
    ModReply reply;
    return QueryIntf(opcode, 1, payload, length, rec, &reply) ? 0 : -1;
}

int doHandshake(BoardInfo* rec, char* field, size_t size, uint32_t opcode) {
    ModReply reply;
    if (!rec || !field || size == 0) return -1;
    if (!QueryIntf(opcode, 0, nullptr, 0, rec, &reply)) return -1;
    if (opcode == 1 || opcode == 5 || opcode == 3 || opcode == 4) {
        const char* a = reply.data;
        if (a[0] && printable(a) && std::strncmp(a, field, size) != 0)
            plat::copyText(field, size, a);
    }
    return 0;
}

int lc_checkHandshake(int slot) {
    if (!bdInfo || slot < 0 || slot > max_num_slots || !sw_update_version || !hw_update_version)
        return -1;
    BoardInfo* b = &bdInfo[slot];
    bool failed = false, pending = false, changed = false;
    auto pushed = [&](bool ok) {
        if (ok)
            changed = true;
        else
            failed = true;
        return ok;
    };
    if (!sw_update_version[slot] &&
        pushed(updateVersions(3, kControllerSwVer, std::strlen(kControllerSwVer) + 1, b) == 0))
        sw_update_version[slot] = 1;
    if (!hw_update_version[slot]) {
        char hw[4];
        std::snprintf(hw, sizeof hw, "%d", hw_version);
        if (pushed(updateVersions(4, hw, std::strlen(hw) + 1, b) == 0)) hw_update_version[slot] = 1;
    }
    // One identity text, while its flag is 0: read into its field; held
    // once the answer is a text of the module (a version also valid).
    auto read = [&](char* field, size_t size, uint32_t opcode, uint8_t(&flag)[4], bool version) {
        if (be32(flag)) return;
        char before[sizeof b->SerialNum];  // each identity field is as wide
        plat::copyText(before, sizeof before, field);
        if (doHandshake(b, field, size, opcode) != 0) {
            failed = true;
            return;
        }
        char held[sizeof b->SerialNum];
        plat::copyText(held, sizeof held, field);
        if (std::strcmp(before, held) != 0) changed = true;
        if (ansNotGiven(held)) {
            pending = true;
        } else if (version && !isValidVersion(held, nullptr)) {
            failed = true;
        } else {
            setBe32(flag, 1);
            changed = true;
        }
    };
    read(b->SerialNum, sizeof b->SerialNum, 1, b->serialRead, false);
    read(b->ModelName, sizeof b->ModelName, 5, b->modelRead, false);
    read(b->HwVer, sizeof b->HwVer, 4, b->hwVerValid, true);
    read(b->SwVer, sizeof b->SwVer, 3, b->swVerValid, true);
    if (changed && lc_shm) lcPublish(b->ModelName, kIdentitySize);
    return failed ? -1 : pending ? 1 : 0;
}
