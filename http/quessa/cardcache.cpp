// The card value cache reader. Every read first copies the wanted field,
// stamp included, from the segment into the same place of the local copy
// and then works on that copy. The segment has no lock (the line-card
// daemon writes it at any time); the local copy is shared by the web
// server's threads under a mutex held for the copies only.
#include "cardcache.h"

#include <strings.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "httpd.h"
#include "msg/boardinfo.h"
#include "msg/shmslot.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kFreshSec = 60;
constexpr size_t kEntryText = sizeof(AttrCache::text);

struct ShmRow {
    const char* label;
    uint32_t opcode;
};

// Attributes whose values the pages may take from the segment. Opcodes 28,
// 32 and 48 have no entry: those values always come from the server.
constexpr ShmRow shm_attr_table[] = {
    {"ModelName", 5},
    {"HwVer", 4},
    {"SwVer", 3},
    {"SerialNum", 1},
    {"Wavelength", 6},
    {"ModuleTemp", 9},
    {"LaserTemp", 2},
    {"LaserPowerMw", 10},
    {"LaserPowerDbm", 11},
    {"OpticalPowerDbm", 11},
    {"LaserRf", 12},
    {"LaserBias", 33},
    {"GainOffset", 15},
    {"Gain", 15},
    {"GainControl", 16},
    {"PumpPower", 13},
    {"PumpOutPower", 14},
    {"OPinPower", 17},
    {"OPoutPower", 18},
    {"3V3Power", 40},
    {"OMI", 43},
    {"GainReserve", 39},
    {"Attenuation", 44},
    {"FiberLength", 53},
    {"LaserTempAlarm", 20},
    {"LaserPowerAlarm", 21},
    {"OpticalPowerAlarm", 42},
    {"LaserRfAlarm", 22},
    {"PumpPowerAlarm", 23},
    {"ModuleTempAlarm", 25},
    {"OPinPowerAlarm", 26},
    {"OPoutPowerAlarm", 27},
    {"OutputPowerAlarm", 24},
    {"PumpOutPowerAlarm", 24},
    {"PowerAlarm", 28},
    {"GainAlarm", 35},
    {"ShutoffAlarm", 31},
    {"FanAlarm", 32},
    {"LockAlarm", 36},
    {"SwitchAlarm", 45},
    {"Switch", 47},
    {"SfpAlarm", 48},
    {"Mode", 50},
    {"RFPower", 34},
    {"RFPowerAlarm", 51},
    {"ThresholddBm", 49},
    {"ThresholddBmV", 52},
    {"GainSet", 56},
};
static_assert(sizeof shm_attr_table / sizeof shm_attr_table[0] == 48);

struct IdentityField {
    uint32_t opcode;
    size_t offset;
    size_t size;
};

constexpr IdentityField kIdentity[] = {
    {1, offsetof(BoardInfo, SerialNum), sizeof(BoardInfo::SerialNum)},
    {3, offsetof(BoardInfo, SwVer), sizeof(BoardInfo::SwVer)},
    {4, offsetof(BoardInfo, HwVer), sizeof(BoardInfo::HwVer)},
    {5, offsetof(BoardInfo, ModelName), sizeof(BoardInfo::ModelName)},
    {6, offsetof(BoardInfo, Wavelength), sizeof(BoardInfo::Wavelength)},
};

// Without a field: the opcodes whose rows say "none" and those above 56.
constexpr uint32_t kNoField[] = {28, 32, 48};

std::atomic<unsigned char*> http_shm{nullptr};
std::mutex cacheMutex;  // the local copy; held for copies only
// Never destroyed: page threads may still copy while exit handlers run.
std::vector<unsigned char>& http_cardCache = *new std::vector<unsigned char>;

size_t areaCount() {
    return size_t(max_num_slots + 1);
}

bool slotInRange(int slot) {
    return slot >= 1 && slot <= max_num_slots;
}

// The local copy, allocated zeroed on first use; false when there is no
// memory for it. Called with cacheMutex held.
bool haveCopy() {
    if (http_cardCache.size() == areaCount() * sizeof(BoardInfo)) return true;
    try {
        http_cardCache.assign(areaCount() * sizeof(BoardInfo), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ensureCopy() {
    std::lock_guard<std::mutex> g(cacheMutex);
    return haveCopy();
}

// The field of the opcode for the slot holding a card of the given type.
bool locateOpcode(uint32_t opcode, int slot, uint32_t cardType, ShmField* f) {
    for (const IdentityField& id : kIdentity) {
        if (id.opcode != opcode) continue;
        *f = {size_t(slot) * sizeof(BoardInfo) + id.offset, id.size, false};
        return true;
    }
    for (uint32_t none : kNoField)
        if (none == opcode) return false;
    long at = boardCacheOffset(opcode, cardType);
    if (at < 0) return false;
    *f = {size_t(slot) * sizeof(BoardInfo) + size_t(at), sizeof(AttrCache), true};
    return true;
}

// Copies the field from the segment into the local copy and into out
// (field.size bytes); false when the segment copy fails.
bool refreshField(unsigned char* seg, const ShmField& f, unsigned char* out) {
    std::lock_guard<std::mutex> g(cacheMutex);
    if (!haveCopy()) return false;
    if (shm_read(seg + f.offset, http_cardCache.data() + f.offset, f.size) != 0) return false;
    std::memcpy(out, http_cardCache.data() + f.offset, f.size);
    return true;
}

std::string boundedText(const unsigned char* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

// The text with the token of channel `index` replaced by value; the
// positions 1 .. channels are taken while there are tokens.
std::string rebuildText(const std::string& text, int channels, int index, const char* value) {
    const std::vector<std::string> tok = tokens(text);
    std::string out;
    for (int pos = 1; pos <= channels && size_t(pos) <= tok.size(); pos++) {
        if (!out.empty()) out += ' ';
        out += pos == index ? std::string(value) : tok[size_t(pos) - 1];
    }
    return out;
}

bool locateRow(const AttrCli* row, int slot, uint32_t cardType, ShmField* field) {
    if (!row || !field || !slotInRange(slot) || !ensureCopy()) return false;
    for (const ShmRow& r : shm_attr_table)
        if (strcasecmp(r.label, row->baseLabel) == 0)
            return locateOpcode(r.opcode, slot, cardType, field);
    return false;
}

}  // namespace

bool http_shmValueLocate(const AttrCli* row, int slot, ShmField* field) {
    // The card type from a copy of the slot's entry, taken under its guard.
    return slotInRange(slot) && locateRow(row, slot, http_slotCardType(slot), field);
}

int get_shm_value(const AttrCli* row, int slot, char* buf, size_t size) {
    if (!row || !buf || size == 0 || !slotInRange(slot) || !ensureCopy()) return -1;
    unsigned char* seg = http_shm.load();
    if (!seg) {
        // The first read only attaches; the next one uses the segment.
        void* at = shm_client_init(areaCount() * sizeof(BoardInfo), nullptr);
        if (at) {
            unsigned char* none = nullptr;
            if (!http_shm.compare_exchange_strong(none, static_cast<unsigned char*>(at)))
                ::shmdt(at);
        }
        return -1;
    }
    std::memset(buf, 0, size);
    ShmField f;
    if (!http_shmValueLocate(row, slot, &f)) return -1;
    unsigned char bytes[sizeof(AttrCache)] = {};
    if (!refreshField(seg, f, bytes)) return -1;
    const std::string text = boundedText(bytes, f.cached ? kEntryText : f.size);
    if (text.empty()) return -1;
    std::snprintf(buf, size, "%s", text.c_str());
    if (!f.cached) return 0;
    AttrCache entry;
    std::memcpy(&entry, bytes, sizeof entry);
    const int64_t age = int64_t(plat::uptime()) - int64_t(be32(entry.stamp));
    return age <= int64_t(kFreshSec) ? 0 : -1;
}

int http_shmStoreValue(const char* label, int slot, int index, const char* value) {
    if (!label || !value || !slotInRange(slot) || !arrAttrCli) return -1;
    AttrCli row{};
    bool found = false;
    {
        std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
        const AttrCliTable& t = arrAttrCli[slot - 1];
        for (int i = 0; i < t.count && i < kMaxAttrs && !found; i++) {
            if (t.attr[i].hidden == 1 || std::strcmp(t.attr[i].baseLabel, label) != 0) continue;
            row = t.attr[i];
            found = true;
        }
    }
    ShmField f;
    if (!found || !http_shmValueLocate(&row, slot, &f) || !f.cached) return -1;
    unsigned char* seg = http_shm.load();
    if (!seg) return -1;  // nothing is read from or written to an unattached segment
    AttrCache entry{};
    if (!refreshField(seg, f, reinterpret_cast<unsigned char*>(&entry))) return -1;

    const std::string rebuilt =
        rebuildText(boundedText(reinterpret_cast<unsigned char*>(entry.text), kEntryText),
                    row.numIndex, index, value);
    if (system_compat == SYSTEM_COMPAT_VORN) {
        std::memset(entry.text, 0, sizeof entry.text);
        std::memcpy(entry.text, rebuilt.data(), std::min(rebuilt.size(), kEntryText - 1));
    }
    setBe32(entry.stamp, plat::uptime());
    std::lock_guard<std::mutex> g(cacheMutex);
    std::memcpy(http_cardCache.data() + f.offset, &entry, sizeof entry);
    return shm_write(&entry, seg + f.offset, sizeof entry) == 0 ? 0 : -1;
}

int http_shmTouchSlot(int slot) {
    if (!slotInRange(slot) || !arrAttrCli) return -1;
    std::vector<ShmField> fields;
    {
        // The guard is held here already: the card type is read under it
        // directly, never through a second shared lock of the same guard.
        std::shared_lock<std::shared_mutex> reading(slotTableGuard(slot));
        const AttrCliTable& t = arrAttrCli[slot - 1];
        const uint32_t type = be32(http_sysinfo.slot[slot - 1].cardType);
        ShmField f;
        if (t.count < 1 || !locateRow(&t.attr[0], slot, type, &f)) return -1;
        for (int i = 0; i < t.count && i < kMaxAttrs; i++)
            if (t.attr[i].hidden != 1 && locateRow(&t.attr[i], slot, type, &f) && f.cached)
                fields.push_back(f);
    }
    const uint32_t now = plat::uptime();
    std::lock_guard<std::mutex> g(cacheMutex);
    if (!haveCopy()) return -1;
    for (const ShmField& f : fields)
        setBe32(reinterpret_cast<AttrCache*>(http_cardCache.data() + f.offset)->stamp, now);
    return 0;
}

void http_shmClearSlot(int slot) {
    if (slot < 0 || slot > max_num_slots) return;
    std::lock_guard<std::mutex> g(cacheMutex);
    if (http_cardCache.size() != areaCount() * sizeof(BoardInfo)) return;
    std::memset(http_cardCache.data() + size_t(slot) * sizeof(BoardInfo), 0, sizeof(BoardInfo));
}

void http_shmReset() {
    if (unsigned char* seg = http_shm.exchange(nullptr)) ::shmdt(seg);
    std::lock_guard<std::mutex> g(cacheMutex);
    http_cardCache.clear();
}
