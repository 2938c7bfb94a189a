// The hardware probes: levels from libpinctl's input shadows, the local
// alarm bits file, and the reset pulse of the module micro-controllers.
#include "device/probes.h"

#include <cstdio>

#include "pinctl/pinctl.h"
#include "platform/log.h"
#include "platform/root.h"

namespace pin = pinctl::pin;

namespace {

constexpr uint32_t kVornCompat = 4;
constexpr int kChannels = 10;
constexpr int kSupplies = 2;

}  // namespace

int RdUcPresenceByCh(int, const UserInfo& info) {
    if (info.channel >= kChannels) return -1;
    return get_gpio_io(pin::kPresence[info.channel]);
}

int isNeg48Alm(int, const UserInfo& info) {
    if (info.channel >= kSupplies) return 1;
    const bool present = get_gpio_io(pin::kSupplyPresent[info.channel]) == 0;
    const bool good = get_gpio_io(pin::kSupplyGood[info.channel]) == 1;
    return present && good ? 0 : 1;
}

int RdAttnByCh(int, const UserInfo& info) {
    int level = get_gpio_io(pin::kChassisAlarm);
    return info.SystemCompat == kVornCompat ? !level : level;
}

int RdAttnOnBd(int, int) {
    std::FILE* f = std::fopen(plat::rootPath(kLocalAlarmBitsPath).c_str(), "re");
    if (!f) {
        plat::logMsg(LOG_ERR, "Failed to open %s\n", kLocalAlarmBitsPath);
        return 0;
    }
    unsigned bits = 0;
    if (std::fscanf(f, "%x", &bits) != 1) bits = 0;
    std::fclose(f);
    return int(bits);
}

int dsDoResetUc(int) {
    // The output shadow starts low without a chip write, then the pulse
    // writes both edges, then the shadow is left low again.
    generic_clr_gpio_io(pin::kModuleReset);
    generic_pulse_gpio_io(pin::kModuleReset, kModuleResetPulseUs);
    generic_clr_gpio_io(pin::kModuleReset);
    return 0;
}

int RdBytes(int, int, int) {
    return 0;
}

int RdHwVer(int, uint8_t*) {
    return 0;
}

int dsDoReboot(int) {
    return 0;
}

int isMorvessa(int) {
    return 0;
}

int isOndix(int) {
    return 0;
}

int RdNeg48Alm(int, const UserInfo&) {
    return 0;
}

int RdFanAlm(int, const UserInfo&) {
    return 0;
}

int isFanAlm(int, const UserInfo&) {
    return 0;
}

int RdAttn(int, const UserInfo&) {
    return 0;
}

int RdUcPresence(int, const UserInfo&) {
    return 0;
}

int SelRs232Ch(int) {
    return 0;
}
