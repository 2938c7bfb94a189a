// The board's input lines: the levels boardsim drives on the two expanders
// (presence, power supplies, chassis alarm line, buttons, straps, SFP and
// display presence), the SoC GPIO tree and the hwmon temperature file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "boardsim.h"
#include "panel.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/i2c_expander_model.h"
#include "platform/root.h"
#include "platform/sysfs.h"

namespace boardsim {

namespace {

namespace em = plat::expander_model;

constexpr const char* kHwmonPath = "/sys/class/hwmon/hwmon0/device/temp1_input";

// An expander line: chip, port and bit of a pin code (0x1000 | 0x100 chip
// 0x21 | 0x10 port 1 | bit).
struct Line {
    int chip;  // 0 for 0x20, 1 for 0x21
    int port;
    int bit;
};
constexpr Line line(int code) {
    return {(code & 0x100) ? 1 : 0, (code & 0x10) ? 1 : 0, code & 7};
}

// Presence pin of slot index 0-9 (0 = module present).
constexpr int kPresence[kMaxSlots] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                      0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
constexpr int kPsuPresent[2] = {0x1012, 0x1013};  // 0 = present
constexpr int kPsuAlarm[2] = {0x1014, 0x1015};    // 1 = supply good
constexpr int kAlarmLine = 0x1017;

void drive(uint8_t (&ports)[2][2], int code, bool level) {
    Line l = line(code);
    uint8_t mask = uint8_t(1u << l.bit);
    ports[l.chip][l.port] =
        level ? uint8_t(ports[l.chip][l.port] | mask) : uint8_t(ports[l.chip][l.port] & ~mask);
}

bool makeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

bool pinsUpdate(const Board& b) {
    // Every input idles high (no button pressed, nothing plugged).
    uint8_t ports[2][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}};
    for (int i = 0; i < kMaxSlots; ++i)
        if (i < b.chassis->slots && b.slots[i + 1].plugged) drive(ports, kPresence[i], false);
    bool pending = false;
    for (const Module& m : b.slots) pending = pending || (m.plugged && m.alarmPending());
    drive(ports, kAlarmLine, pending != b.chassis->alarmActiveLow);
    for (int i = 0; i < 2; ++i) {
        drive(ports, kPsuPresent[i], !b.psuPresent[i]);
        drive(ports, kPsuAlarm[i], b.psuGood[i]);
    }
    panelDriveInputs(ports);  // display, SFP cages, straps
    return em::setInputs(em::kChipAddr[0], ports[0][0], ports[0][1]) &&
           em::setInputs(em::kChipAddr[1], ports[1][0], ports[1][1]) && shadowsRefresh(b);
}

bool hwmonWrite(const Board& b) {
    const std::string path = plat::rootPath(kHwmonPath);
    return makeDirs(path.substr(0, path.rfind('/'))) &&
           plat::writeFileAtomic(path, std::to_string(b.tempMilli) + "\n", 0644);
}

bool pinsCreate(const Board& b) {
    return em::create() && pinsUpdate(b) && plat::gpioSimTreeCreate() && panelWriteSfpLines() &&
           hwmonWrite(b) && shadowsInit(b);
}

}  // namespace boardsim
