// Chassis set-up: the system type, the slot records and the shared
// segment; the reset of a record and what the records hold at start.
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/eeprom.h"
#include "lc.h"
#include "msg/shmslot.h"
#include "msg/systype.h"
#include "platform/log.h"
#include "platform/text.h"

namespace {

int dev_fd = -1;
int chassisBit = 0;
// Never destroyed: the supervision may still run while exit handlers do.
std::vector<BoardInfo>& records = *new std::vector<BoardInfo>;
std::vector<uint32_t>& swFlags = *new std::vector<uint32_t>;
std::vector<uint32_t>& hwFlags = *new std::vector<uint32_t>;

void setCache(AttrCache& c, const char* text) {
    plat::copyText(c.text, sizeof c.text, text);
    setBe32(c.stamp, 0);
}

// A text field of the system database copied into the mirror when it is
// valid: at most width characters, the first a letter or digit.
void mirrorText(uint32_t offset, char* field, size_t width) {
    // On a failed read or a bad first character the mirror keeps what it had. The copy is width
    // bytes with no terminator added.
    EepromReq req{};
    req.offset = offset;
    req.length = uint32_t(width);
    if (dsGetEeprom(dev_fd, &req) != 0) return;
    if (!std::isalnum(req.data[0])) return;
    std::memcpy(field, req.data, width);
}

uint32_t controllerType(int bit) {
    switch (bit) {
        case 8:
            return 26;
        case 2:
            return 7;
        case 4:
            return 16;
        default:
            return kCardTypeEmpty;
    }
}

}  // namespace

int lc_getSystemCompat() {
    return chassisBit;
}

int lcDevHandle() {
    return dev_fd;
}

// Everything sized by the slot count is rebuilt here, and the shared pointers are taken again
// because assign may move the storage. The records come out zeroed; lcStartFill gives them their
// default texts.
void lcConfigure(int slots, int powerSupplies, int bit) {
    max_num_slots = slots;
    max_powersupply = powerSupplies;
    chassisBit = bit;
    records.assign(size_t(slots + 1), BoardInfo{});
    bdInfo = records.data();
    swFlags.assign(size_t(slots + 1), 0);
    hwFlags.assign(size_t(slots + 1), 0);
    sw_update_version = swFlags.data();
    hw_update_version = hwFlags.data();
    userInfo = UserInfo{};
    userInfo.SystemCompat = uint32_t(bit);
    userInfo.slotCount = uint32_t(slots);
}

void lcSetDevHandle(int handle) {
    dev_fd = handle;
    lcSlotDbHandle(handle);
}

int chassis_init() {
    // Set-up runs once per process; the handle must still be unset.
    assert(dev_fd == -1 && "dev_fd==-1");
    dev_fd = rtcInit();
    if (dev_fd < 0) plat::fatalx("Can't access driver -- Abort\n");
    lcSlotDbHandle(dev_fd);
    uint8_t version = 0;
    lcProbes.hwVersion(dev_fd, &version);
    lcProbes.hwVersion(dev_fd, &version);
    // The second call's result is the one kept; if neither call writes version, it stays 0.
    hw_version = version;
    mirrorText(offsetof(SysInfo, chassisType), _sysinfo.chassisType, sizeof _sysinfo.chassisType);
    mirrorText(offsetof(SysInfo, oemVendor), _sysinfo.oemVendor, sizeof _sysinfo.oemVendor);

    // One byte longer than the field and zeroed, so a type that fills the whole width is still
    // terminated.
    char type[sizeof _sysinfo.systemType + 1] = {};
    SysTypeConf conf{};
    if (db_GetSystemType(dev_fd, type, sizeof _sysinfo.systemType) != 0 ||
        conf_SysType(type, 0, &conf) != 0)
        plat::fatalx("Failed to configure system type -- Abort\n");
    // This must come before the shared segment is created, as the segment's size is taken from
    // max_num_slots. A segment that already exists is kept.
    lcConfigure(conf.numSlots, conf.numPowerSupplies, conf.systemCompat);
    if (!lc_shm) {
        int err = 0;
        lc_shm = shm_server_init(size_t(max_num_slots + 1) * sizeof(BoardInfo), &err);
        if (!lc_shm) {
            plat::logFault(LOG_ERR, "chassis_init", __LINE__, err);
            return -1;
        }
    }
    return chassisBit;
}

// Returns a slot to the state of an empty one: default texts, no pending masks or latch, no
// identity. It changes the record in memory and publishes nothing itself.
void resetAll(int slot) {
    if (!bdInfo || slot < 0 || slot > max_num_slots) return;
    BoardInfo& b = bdInfo[slot];
    for (AttrCachePair& p : b.pair) {
        setCache(p.alarm, kAlarmDefault);
        setCache(p.value, kValueDefault);
    }
    setBe16(b.alarmMask, 0);
    setBe16(b.extMask, 0);
    setBe16(b.latch, 0);
    // Clears the identity fields from ModelName on. The length leaves out CardType, which is set
    // on its own below because its empty value is a constant, not simply cleared memory.
    std::memset(b.ModelName, 0, kIdentitySize - sizeof b.CardType);
    setBe32(b.modelRead, 0);
    setBe32(b.serialRead, 0);
    setBe32(b.swVerValid, 0);
    setBe32(b.hwVerValid, 0);
    setBe32(b.CardType, kCardTypeEmpty);
    if (sw_update_version) sw_update_version[slot] = 0;
    if (hw_update_version) hw_update_version[slot] = 0;
    lcAlarmReset(slot);
    // The system mirror counts slots from 0 and has no entry for slot 0 or for slots above
    // kSysSlots.
    if (slot >= 1 && slot <= kSysSlots)
        std::memset(&_sysinfo.slot[slot - 1], 0, sizeof(SysSlotEntry));
}

// Needs lcConfigure first, for the slot count and the chassis bit. Slot 0 is reset like the others
// but gets no slot database entry.
void lcStartFill() {
    size_t n;
    const uint8_t* empty = lcEmptyTopology(chassisBit, &n);
    for (int slot = 0; slot <= max_num_slots; slot++) {
        resetAll(slot);
        if (slot >= 1) updateSlotDatabase(slot, kCardTypeEmpty, empty, n);
    }
    for (int i = 0; i < max_powersupply && i < kMaxPowerSupplies; i++) {
        setCache(power[i].alarm, "Normal");
        setCache(power[i].value, kAnsNA);
    }
    setCache(fan.alarm, "Normal");
    setCache(fan.value, kAnsNA);
    if (!bdInfo) return;
    // Slot 0 is the chassis controller. Its type is set after the loop, since resetAll(0) would
    // put it back to empty.
    setBe32(bdInfo[0].answered, 1);
    setBe32(bdInfo[0].CardType, controllerType(chassisBit));
}
