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

namespace {

int dev_fd = -1;
int chassisBit = 0;
std::vector<BoardInfo> records;

void setCache(AttrCache& c, const char* text) {
    lcSetText(c.text, sizeof c.text, text);
    setBe32(c.stamp, 0);
}

// A text field of the system database copied into the mirror when it is
// valid: at most width characters, the first a letter or digit.
void mirrorText(uint32_t offset, char* field, size_t width) {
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

void lcConfigure(int slots, int powerSupplies, int bit) {
    max_num_slots = slots;
    max_powersupply = powerSupplies;
    chassisBit = bit;
    records.assign(size_t(slots + 1), BoardInfo{});
    bdInfo = records.data();
}

int chassis_init() {
    assert(dev_fd == -1 && "dev_fd==-1");
    dev_fd = rtcInit();
    if (dev_fd < 0) {
        plat::logMsg(LOG_ERR, "Can't access driver -- Abort\n");
        std::abort();
    }
    // The board version probe of the device library reports 0.
    hw_version = 0;
    mirrorText(offsetof(SysInfo, chassisType), _sysinfo.chassisType, sizeof _sysinfo.chassisType);
    mirrorText(offsetof(SysInfo, oemVendor), _sysinfo.oemVendor, sizeof _sysinfo.oemVendor);

    char type[sizeof _sysinfo.systemType + 1] = {};
    SysTypeConf conf{};
    if (db_GetSystemType(dev_fd, type, sizeof _sysinfo.systemType) != 0 ||
        conf_SysType(type, 0, &conf) != 0) {
        plat::logMsg(LOG_ERR, "Failed to configure system type -- Abort\n");
        std::abort();
    }
    lcConfigure(conf.numSlots, conf.numPowerSupplies, conf.systemCompat);
    if (!lc_shm) {
        int err = 0;
        lc_shm = shm_server_init(size_t(max_num_slots + 1) * sizeof(BoardInfo), &err);
        if (!lc_shm) {
            plat::logMsg(LOG_ERR, "%s:%d failed, errno %d\n", "chassis_init", __LINE__, err);
            return -1;
        }
    }
    return chassisBit;
}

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
    std::memset(b.ModelName, 0, kIdentitySize - sizeof b.CardType);
    setBe32(b.modelRead, 0);
    setBe32(b.serialRead, 0);
    setBe32(b.swVerValid, 0);
    setBe32(b.hwVerValid, 0);
    setBe32(b.CardType, kCardTypeEmpty);
    if (slot >= 1 && slot <= kSysSlots)
        std::memset(&_sysinfo.slot[slot - 1], 0, sizeof(SysSlotEntry));
}

void lcStartFill() {
    for (int slot = 0; slot <= max_num_slots; slot++) resetAll(slot);
    for (int i = 0; i < max_powersupply && i < kMaxPowerSupplies; i++) {
        setCache(power[i].alarm, "Normal");
        setCache(power[i].value, kAnsNA);
    }
    setCache(fan.alarm, "Normal");
    setCache(fan.value, kAnsNA);
    if (!bdInfo) return;
    setBe32(bdInfo[0].answered, 1);
    setBe32(bdInfo[0].CardType, controllerType(chassisBit));
}

uint32_t lcCardTypeFromTopology(const char* answer, size_t length, int bit) {
    if (!answer) return kCardTypeEmpty;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(answer[i]); };
    if (bit == 4 || bit == 8) {
        if (length < 2) return kCardTypeEmpty;
        uint32_t type = byte(1);
        if (length > 3) {
            int full = is_chassis_type_extension(type, answer + 3, 8);
            if (full >= 0) type = uint32_t(full);
        }
        return type;
    }
    if (bit == 2 && length >= 1) return byte(0);
    return kCardTypeEmpty;
}

void lcDetectCards() {
    for (int slot = 1; bdInfo && slot <= max_num_slots; slot++) {
        ModReply reply;
        BoardInfo& b = bdInfo[slot];
        if (!QueryIntf(37, 0, nullptr, 0, &b, &reply)) continue;
        uint32_t type = lcCardTypeFromTopology(reply.data, reply.frame.payloadLength(), chassisBit);
        if (type == kCardTypeEmpty) {
            setBe32(b.answered, 0);
            continue;
        }
        if (!chassis_get_card_display_name(slot, type, &_sysinfo, uint32_t(chassisBit)))
            type = kCardTypeUnknown;
        setBe32(b.CardType, type);
    }
}
