// The single unit's process state: the module's identity texts, its value
// and alarm cache (17 pairs, one per opcode group), liveness, the pending
// alarm mask and the states last notified, under one small lock.
#include <cstring>

#include "lcsolo.h"
#include "platform/text.h"

ModInfo modInfo;
AttrCachePair laserInfo[kLaserPairs];
IsAlive isAlive;
uint16_t mask = 0;
AlarmBaseline notified[kLaserPairs];
SysInfo lc_sysinfo;
int hw_version = 0;
std::atomic<uint32_t> sw_update_version{0}, hw_update_version{0};

namespace {

struct CacheRow {
    uint32_t opcode;
    int pair;
    bool value;  // the value half, else the alarm half
};

// Opcodes 45 and above, and opcodes not listed, have no cache. No two
// opcodes share a half: an answer read for one would be served as the
// other's.
constexpr CacheRow kCacheMap[] = {
    {20, 0, false},  {2, 0, true},    {21, 1, false}, {42, 2, false}, {10, 1, true},
    {11, 2, true},   {22, 3, false},  {12, 3, true},  {23, 4, false}, {13, 4, true},
    {24, 5, false},  {14, 5, true},   {25, 6, false}, {9, 6, true},   {26, 7, false},
    {17, 7, true},   {27, 8, false},  {18, 8, true},  {28, 9, false}, {32, 10, false},
    {35, 11, false}, {31, 12, false}, {15, 13, true}, {16, 14, true}, {44, 15, true},
    {33, 16, true},
};

void setCache(AttrCache& c, const char* text) {
    std::memset(c.text, 0, sizeof c.text);
    plat::copyText(c.text, sizeof c.text, text);
    setBe32(c.stamp, 0);
}

}  // namespace

std::mutex& soloLock() {
    static std::mutex m;
    return m;
}

AttrCache* soloCacheEntry(uint32_t opcode) {
    for (const CacheRow& r : kCacheMap)
        if (r.opcode == opcode)
            return r.value ? &laserInfo[r.pair].value : &laserInfo[r.pair].alarm;
    return nullptr;
}

char* getLaserInfoValueAlarm(uint32_t opcode, int* size) {
    AttrCache* e = soloCacheEntry(opcode);
    if (!e || !size) return nullptr;
    *size = int(sizeof e->text);
    return e->text;
}

void getRespParseAllIndex(char* dest, size_t destSize, uint32_t opcode) {
    if (!dest || destSize == 0) return;
    std::lock_guard<std::mutex> lock(soloLock());
    AttrCache* e = soloCacheEntry(opcode);
    if (!e || destSize < sizeof e->text) {
        plat::copyText(dest, destSize, kValueDefault);
        return;
    }
    std::memcpy(dest, e->text, sizeof e->text);
    dest[sizeof e->text - 1] = '\0';
}

bool soloAlive() {
    std::lock_guard<std::mutex> lock(soloLock());
    return isAlive.alive != 0;
}

void resetAll() {
    std::lock_guard<std::mutex> lock(soloLock());
    for (AttrCachePair& p : laserInfo) {
        setCache(p.alarm, kAlarmDefault);
        setCache(p.value, kValueDefault);
    }
    for (AlarmBaseline& b : notified) alarmBaselineReset(b);
}

void soloResetState() {
    {
        std::lock_guard<std::mutex> lock(soloLock());
        modInfo = ModInfo{};
        isAlive = IsAlive{};
        mask = 0;
    }
    resetAll();
    sw_update_version = 0;
    hw_update_version = 0;
}
