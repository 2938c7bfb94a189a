// Attribute handlers of the single unit: identity texts read once and then
// held, values and alarm states from the cache (read again when 11 s old,
// served for 600 s without an answer), direct reads and writes. Every
// handler answers "NA" while the module does not count as alive, and a
// write to a cached row is answered like a read.
#include <cstdio>
#include <cstring>

#include "lcsolo.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

bool isWrite(const ReqStruct* req) {
    return std::strstr(req->value, " set ") != nullptr;
}

// A copy of a held field, taken under the lock.
template <size_t N>
void held(const char (&field)[N], char (&out)[N + 1]) {
    std::lock_guard<std::mutex> lock(soloLock());
    std::memcpy(out, field, N);
    out[N] = '\0';
}

// Identity texts kept while they are not empty: the held text, at most 19
// characters, else a read that fills it.
template <size_t N>
void doIdentity(ReqStruct* req, uint32_t opcode, char (&field)[N]) {
    char text[N + 1];
    held(field, text);
    if (text[0] == '\0') {
        packResponse(req, opcode, field, N);
        return;
    }
    text[19] = '\0';
    lcAnswer(req, text);
}

// SwVer and HwVer: the held text while it is a valid version shorter than
// 20 characters, else a read; "NA" then names the controller's own.
void doVersion(ReqStruct* req, uint32_t opcode, char (&field)[20], std::atomic<uint32_t>& pushed) {
    char text[21];
    held(field, text);
    uint32_t flag = 1;
    bool valid = isValidVersion(text, &flag) != 0;
    if (!flag) pushed = 0;  // pushed again by the supervision
    if (valid && std::strlen(text) < 20)
        lcAnswer(req, text);
    else
        packResponse(req, opcode, field, sizeof field);
}

}  // namespace

void packResponse(ReqStruct* req, uint32_t opcode, char* field, size_t size) {
    if (!req) return;
    if (!soloAlive()) {
        lcAnswer(req, kAnsNA);
        return;
    }
    ModReply reply;
    if (isWrite(req)) {
        // The whole value with its terminator; one longer than a frame's
        // payload fails in the exchange and is answered "NA".
        bool ok = QueryIntf(opcode, 1, req->value, std::strlen(req->value) + 1, &reply);
        lcAnswer(req, ok ? kAnsSucccessful : kAnsNA);
        return;
    }
    if (!QueryIntf(opcode, 0, nullptr, 0, &reply)) {
        lcAnswer(req, kAnsNA);
        return;
    }
    if (field && size > 0) {
        char copy[kMsgPayloadMax + 1];
        {
            std::lock_guard<std::mutex> lock(soloLock());
            plat::copyText(field, size, reply.data);
            plat::copyText(copy, size, field);
        }
        lcAnswerToken(req, copy, size - 1);
    } else {
        lcAnswerToken(req, reply.data, kMsgPayloadMax);
    }
}

void doRespParseAllIndex(ReqStruct* req, uint32_t opcode) {
    if (!req) return;
    if (!soloAlive()) {
        lcAnswer(req, kAnsNA);
        return;
    }
    AttrCache copy{};
    bool cached = false;
    {
        std::lock_guard<std::mutex> lock(soloLock());
        if (AttrCache* e = soloCacheEntry(opcode)) {
            copy = *e;
            cached = true;
        }
    }
    if (!cached) {
        packResponse(req, opcode, nullptr, 0);
        return;
    }
    const uint32_t now = plat::uptime();
    const uint32_t stamp = be32(copy.stamp);
    const bool fresh =
        std::strncmp(copy.text, kAnsNA, std::strlen(kAnsNA)) != 0 && now - stamp < kSoloFreshSec;
    if (!fresh) {
        ModReply reply;
        if (QueryIntf(opcode, 0, nullptr, 0, &reply)) {
            std::memcpy(copy.text, reply.data, sizeof copy.text);
            copy.text[sizeof copy.text - 1] = '\0';
            setBe32(copy.stamp, now);
            std::lock_guard<std::mutex> lock(soloLock());
            *soloCacheEntry(opcode) = copy;
        } else if (now - stamp > kSoloKeepSec) {
            lcAnswer(req, kAnsNA);
            return;
        }
    }
    lcAnswerToken(req, copy.text, sizeof copy.text - 1);
}

void doModelName(ReqStruct* req, uint32_t opcode) {
    if (req) doIdentity(req, opcode, modInfo.model);
}

void doSerialNum(ReqStruct* req, uint32_t opcode) {
    if (req) doIdentity(req, opcode, modInfo.serial);
}

void doSwVer(ReqStruct* req, uint32_t opcode) {
    if (!req) return;
    doVersion(req, opcode, modInfo.swVer, sw_update_version);
    if (std::strcmp(req->value, kAnsNA) == 0)
        std::snprintf(req->value, sizeof req->value, "%s%s", kAnsNAVersion, kControllerSwVer);
}

void doHwVer(ReqStruct* req, uint32_t opcode) {
    if (!req) return;
    doVersion(req, opcode, modInfo.hwVer, hw_update_version);
    if (std::strcmp(req->value, kAnsNA) == 0)
        std::snprintf(req->value, sizeof req->value, "%s%d", kAnsNAVersion, hw_version);
}

void doWavelength(ReqStruct* req, uint32_t opcode) {
    if (!req) return;
    char text[sizeof modInfo.wavelength + 1];
    held(modInfo.wavelength, text);
    if (text[0] == '\0')
        packResponse(req, opcode, modInfo.wavelength, sizeof modInfo.wavelength);
    else
        lcAnswerToken(req, text, sizeof modInfo.wavelength - 1);
}

namespace {

const _MsgBuf* unitQuery(uint32_t opcode, int write, const void* payload, size_t length, void*,
                         ModReply* reply) {
    return QueryIntf(opcode, write, payload, length, reply);
}

}  // namespace

void doEeprom(ReqStruct* req, uint32_t opcode) {
    lcEepromWindow(req, opcode, unitQuery, nullptr);
}
