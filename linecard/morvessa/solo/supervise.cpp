// The supervision thread of the single unit: every 30 s on the steady clock
// the controller's versions told to the module until it takes them, its
// identity read once, its flagged alarm groups polled, and its liveness
// decided: not alive after a failed mask read more than 120 s after the
// last good exchange of either thread.
#include <cstdio>
#include <cstring>

#include "lcsolo.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

bool handshakeDone = false;

struct HandshakeRow {
    uint32_t opcode;
    char* text;
    size_t size;
};

}  // namespace

int updateVersions(uint32_t opcode, const void* text, size_t length) {
    ModReply reply;
    return QueryIntf(opcode, 1, text, length, &reply) ? 0 : -1;
}

int doHandshake() {
    const HandshakeRow rows[] = {
        {1, modInfo.serial, sizeof modInfo.serial},
        {5, modInfo.model, sizeof modInfo.model},
    };
    for (const HandshakeRow& r : rows) {
        {
            std::lock_guard<std::mutex> lock(soloLock());
            if (r.text[0] != '\0') continue;
        }
        ModReply reply;
        if (!QueryIntf(r.opcode, 0, nullptr, 0, &reply)) return -1;
        // Stored as received: an empty answer leaves the text empty.
        std::lock_guard<std::mutex> lock(soloLock());
        if (std::strncmp(reply.data, r.text, r.size) != 0)
            plat::copyText(r.text, r.size, reply.data);
    }
    return 0;
}

void soloSuperviseStart() {
    {
        std::lock_guard<std::mutex> lock(soloLock());
        modInfo = ModInfo{};
    }
    resetAll();
    handshakeDone = doHandshake() == 0;
}

void soloSuperviseCycle() {
    if (sw_update_version == 0 &&
        updateVersions(3, kControllerSwVer, std::strlen(kControllerSwVer) + 1) == 0)
        sw_update_version = 1;
    if (hw_update_version == 0) {
        char hw[4];
        std::snprintf(hw, sizeof hw, "%d", hw_version);
        if (updateVersions(4, hw, std::strlen(hw) + 1) == 0) hw_update_version = 1;
    }
    if (!handshakeDone) handshakeDone = doHandshake() == 0;

    const uint32_t now = plat::uptime();
    const bool polled = doPollAlarmsStatus() == 0;
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(soloLock());
        if (polled) {
            isAlive = {1, now};
        } else if (int64_t(now) - int64_t(isAlive.uptime) > kSoloAliveSec) {
            isAlive.alive = 0;
            lost = true;
        }
    }
    if (lost) resetAll();
}

void* aliveKickerThread(void*) {
    soloSuperviseStart();
    plat::Periodic period(kSoloCyclePeriodMs);
    for (;;) {
        soloSuperviseCycle();
        period.wait();
    }
    return nullptr;
}
