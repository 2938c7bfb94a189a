// Identity and versions of a detected card: the controller's software and
// hardware versions told to the module once, its serial number, model and
// versions read once. Only an identified card gets the alarm service.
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
    int result = 0;
    bool set = false;
    auto item = [&](bool ok) {
        if (ok)
            set = true;
        else
            result = -1;
        return ok;
    };
    if (!sw_update_version[slot] &&
        item(updateVersions(3, kControllerSwVer, std::strlen(kControllerSwVer) + 1, b) == 0))
        sw_update_version[slot] = 1;
    if (!hw_update_version[slot]) {
        char hw[4];
        std::snprintf(hw, sizeof hw, "%d", hw_version);
        if (item(updateVersions(4, hw, std::strlen(hw) + 1, b) == 0)) hw_update_version[slot] = 1;
    }
    if (!be32(b->serialRead) && item(doHandshake(b, b->SerialNum, sizeof b->SerialNum, 1) == 0))
        setBe32(b->serialRead, 1);
    if (!be32(b->modelRead) && item(doHandshake(b, b->ModelName, sizeof b->ModelName, 5) == 0))
        setBe32(b->modelRead, 1);
    if (!be32(b->hwVerValid)) {
        if (doHandshake(b, b->HwVer, sizeof b->HwVer, 4) == 0) {
            uint32_t flag = 0;
            char held[sizeof b->HwVer];
            plat::copyText(held, sizeof held, b->HwVer);
            if (isValidVersion(held, &flag)) {
                setBe32(b->hwVerValid, 1);
                set = true;
            } else {
                result = -1;
            }
        } else {
            result = -1;
        }
    }
    if (!be32(b->swVerValid)) {
        if (doHandshake(b, b->SwVer, sizeof b->SwVer, 3) == 0) {
            uint32_t flag = 0;
            char held[sizeof b->SwVer];
            plat::copyText(held, sizeof held, b->SwVer);
            if (isValidVersion(held, &flag)) {
                setBe32(b->swVerValid, 1);
                set = true;
            } else {
                result = -1;
            }
        } else {
            result = -1;
        }
    }
    if (set && lc_shm) lcPublish(b->ModelName, kIdentitySize);
    return result;
}
