// The board's input lines: the levels boardsim drives on the two expanders
// (presence, power supplies, chassis alarm line, buttons, straps, SFP and
// display presence), the SoC GPIO tree and the hwmon temperature file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "boardsim.h"
#include "panel.h"
#include "pinctl/pin_table.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/i2c_expander_model.h"
#include "platform/root.h"
#include "platform/sysfs.h"
#include "platform/sysfs_changes.h"

namespace boardsim {

namespace {

namespace em = plat::expander_model;

namespace pin = pinctl::pin;

static_assert(std::size(pin::kPresence) == kMaxSlots);

bool makeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

void driveLine(uint8_t (&ports)[2][2], int code, bool level) {
    const pinctl::ExpanderLine l = pinctl::expanderLine(code);
    const uint8_t mask = pinctl::expanderMask(code);
    uint8_t& port = ports[l.chip][l.port];
    port = level ? uint8_t(port | mask) : uint8_t(port & ~mask);
}

bool pinsUpdate(const Board& b) {
    // Every input idles high (no button pressed, nothing plugged).
    uint8_t ports[2][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}};
    for (int i = 0; i < kMaxSlots; ++i)
        if (i < b.chassis->slots && b.slots[i + 1].plugged)
            driveLine(ports, pin::kPresence[i], false);
    bool pending = false;
    for (const Module& m : b.slots) pending = pending || (m.plugged && m.alarmPending());
    driveLine(ports, pin::kChassisAlarm, pending != b.chassis->alarmActiveLow);
    for (int i = 0; i < 2; ++i) {
        driveLine(ports, pin::kSupplyPresent[i], !b.psuPresent[i]);
        driveLine(ports, pin::kSupplyGood[i], b.psuGood[i]);
    }
    panelDriveInputs(ports);  // display, SFP cages, straps
    return em::setInputs(em::kChipAddr[0], ports[0][0], ports[0][1]) &&
           em::setInputs(em::kChipAddr[1], ports[1][0], ports[1][1]) && shadowsRefresh(b);
}

bool hwmonWrite(const Board& b) {
    const std::string path = plat::rootPath(plat::kHwmonTempPath);
    return makeDirs(path.substr(0, path.rfind('/'))) &&
           plat::replaceFile(path, std::to_string(b.tempMilli) + "\n", 0644);
}

bool pinsCreate(const Board& b) {
    // The change word first: the value files written after it are told
    // through it, and readers of a former board's files move to it.
    return plat::sysfs_changes::create() && em::create() && pinsUpdate(b) &&
           plat::gpioSimTreeCreate() && panelWriteSfpLines() && hwmonWrite(b) && shadowsInit(b);
}

}  // namespace boardsim
