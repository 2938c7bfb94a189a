// Chassis submodule of the unit itself: board temperature with its
// thresholds, the SFP cages, the value texts of the unit, the remote
// communication mode kept in identity EEPROM byte 144.
#include "IO_module/chassis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"
#include "IO_module/identity.h"
#include "IO_module/msg_proc.h"
#include "IO_module/power_alarms.h"
#include "IO_module/value_ops.h"
#include "modmsg/timers.h"
#include "msg/replies.h"
#include "platform/log.h"
#include "platform/sysfs.h"

LaserThreshold modTemp;
// Null until submod_Init runs; the calculation and alarm steps test it and leave the temperature
// alone before that.
LaserThreshold* module_temperature = nullptr;
// Copy of modTemp.state for the text functions, renewed at each alarm pass. It holds 0xFF until
// submod_Init.
std::atomic<uint16_t> tempAlarmState{0xFF};
std::atomic<uint16_t> sfp_state{0};

namespace {

constexpr uint16_t kAlarmTransitTemp = 0x20;
constexpr uint16_t kAlarmTransitSfp = 0x200;
// Graded on the same scale as the other severities, so that submod_alarmCalc and submod_UpdateLed
// can take the largest.
constexpr uint16_t kSfpMinor = 1, kSfpMajor = 3;
constexpr size_t kSensorRead = 80;
constexpr int kModeOneWay = 1, kModeTwoWay = 2;

// Each row begins with an opcode that submod_getLaserProc has a case for; keep the two in step.
const LaserDbRow ls_database_controller[] = {{28, 2}, {9, 1}, {25, 1}, {48, 1}, {50, 1}};

// The sensor reading in degrees; false when the file cannot be read.
bool readSensor(double* t) {
    static plat::SysfsReader sensor(plat::kHwmonTempPath);
    // The extra byte leaves room for the terminator after a full read.
    char buf[kSensorRead + 1] = {};
    const ssize_t n = sensor.read(buf, kSensorRead);
    if (n <= 0) return false;
    buf[n] = 0;
    char* end = nullptr;
    const long v = std::strtol(buf, &end, 10);
    // Text without a leading number counts as a failed read, not as 0 degrees. The file holds
    // thousandths, so 45500 becomes 45.5.
    if (end == buf) return false;
    *t = double(v) / 1000.0;
    return true;
}

const char* sfpWord(uint16_t s) {
    if (s == 0) return "Normal";
    return s <= 2 ? "Minor" : "Major";
}

// Stores the mode in byte 144; false (logged) when the write failed.
bool storeMode(int mode) {
    const uint8_t b = uint8_t(mode);
    if (setEEInfoBin(&b, kIdentityRemoteComm, 1) == 0) return true;
    plat::logMsg(LOG_ERR, "%s: cannot store remote comm mode %d\n", "setCommProto", mode);
    return false;
}

// Returns -1 when the text has no leading number, which submod_getLaserProc then refuses as an
// index.
int indexOf(const char* text) {
    char* end = nullptr;
    const long i = std::strtol(text, &end, 10);
    return end == text ? -1 : int(i);
}

bool labelHas(const DispMenuItem* i, const char* word) {
    return i->label && std::strstr(i->label, word);
}

// The menu an item of menu leads to, found by its label.
DispMenuItem* menuBehind(DispMenuItem* menu, const char* word) {
    // The first matching label decides, and the result is null if that item leads nowhere. Callers
    // test for that.
    for (DispMenuItem* i = menu; !disp_IsEnd(i); ++i)
        if (labelHas(i, word)) return i->next;
    return nullptr;
}

struct OpcodeOp {
    uint8_t opcode;
    DispValueOp op;
};

// From the first item on, binds value operations by opcode, up to the first
// item with another opcode.
template <size_t N>
void bindByOpcode(DispMenuItem* menu, const OpcodeOp (&ops)[N]) {
    if (!menu) return;
    for (DispMenuItem* i = menu; !disp_IsEnd(i); ++i) {
        DispValueOp op = nullptr;
        for (const OpcodeOp& o : ops)
            if (o.opcode == i->opcode) op = o.op;
        // Stopping here leaves all later items as they were, even those whose opcode is in the
        // table. An item inserted in the menu with an unlisted opcode therefore cuts off the
        // binding of those behind it.
        if (!op) return;
        i->value = op;
    }
}

// Attaches the value functions to the menu tables by label or opcode, so a changed label or item
// order can silently leave an item without its function.
void bindMenus() {
    DispMenuItem* greeting = submod_getDisplayMenu();
    for (DispMenuItem* i = greeting; !disp_IsEnd(i); ++i)
        if (labelHas(i, "Prev Menu")) {
            *i = DispMenuItem{};
            break;
        }
    // The main menu hangs off the second greeting item; without it there is nothing further to
    // bind.
    DispMenuItem* main = greeting[1].next;
    if (!main) return;
    for (DispMenuItem* i = main; !disp_IsEnd(i); ++i) {
        if (!labelHas(i, "Slot:")) continue;
        i->value = mod_readSlot;
        if (i->next)
            for (DispMenuItem* s = i->next; !disp_IsEnd(s); ++s)
                if (labelHas(s, "Slot")) s->value = mod_GetDisplayFromPlugIn;
    }
    static constexpr OpcodeOp kChassisOps[] = {{9, submod_getModuleTemp},
                                               {5, getModelName},
                                               {4, getHwVersion},
                                               {3, getSwVersion},
                                               {1, getSerialNumber}};
    bindByOpcode(menuBehind(main, "Chassis"), kChassisOps);
    static constexpr OpcodeOp kAlarmOps[] = {
        {28, alm_getPowerBrickAlarm}, {25, submod_getModuleTempAlarm}, {48, submod_getSFPAlarm}};
    bindByOpcode(menuBehind(main, "Alarm"), kAlarmOps);
    // The status menu is bound up to the first item that is neither the hub ID nor opcode 50,
    // whereas the setup loop below looks at every item.
    if (DispMenuItem* status = menuBehind(main, "Status"))
        for (DispMenuItem* i = status; !disp_IsEnd(i); ++i) {
            if (labelHas(i, "Hub ID"))
                i->value = getHubId;
            else if (i->opcode == 50)
                i->value = getCommProto;
            else
                break;
        }
    if (DispMenuItem* setup = menuBehind(main, "Setup"))
        for (DispMenuItem* i = setup; !disp_IsEnd(i); ++i)
            if (labelHas(i, "Remote Comm")) {
                i->value = getCommProto;
                i->select = getCommProto;
                // Scrolling changes the mode, while showing and selecting the item just print it.
                i->scroll = setCommProto;
            }
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of LaserSubmodOps;
// null marks an operation this submodule does not supply.
const LaserSubmodOps submod_Func = {
    submod_Init,
    submod_ThresholdInit,
    nullptr,
    nullptr,
    submod_alarmCalc,
    submod_CalcEquation,
    submod_UpdateLed,
    submod_getDisplayMenu,
    nullptr,
    nullptr,
    submod_getLaserProc,
    nullptr,
    submod_getDatabaseInfo,
    submod_setLaserProc,
    nullptr,
};

// Resets the shared state before the menus are bound to functions that read it. Since modTemp is
// cleared as a whole, submod_ThresholdInit has to run afterwards.
void submod_Init() {
    modTemp = LaserThreshold{};
    module_temperature = &modTemp;
    tempAlarmState = modTemp.state;
    for (int ch = 0; ch < kMsgChannels; ++ch) {
        // A zero counter and a set flag mean that no answer is awaited on the channel.
        msgRespWaitTick[ch] = 0;
        msgRespRcvd[ch] = 1;
    }
    alm_ClearStates();
    // Any byte but 1 means two-way; the mode is written back at every start.
    const int mode =
        identityImage()[kIdentityRemoteComm] == kModeOneWay ? kModeOneWay : kModeTwoWay;
    // Here the mode takes effect even if the write back fails, unlike in setCommProtoLowLevel,
    // which stores first.
    vrn_remote_comm = mode;
    storeMode(mode);
    bindMenus();
}

// The text holds five numbers in rising order of limit, then the guard band: "-10 0 60 75 2" gives
// MajorLoLo -10, MinorLo 0, MinorHi 60, MajorHiHi 75 and guardBand 2. Numbers that are missing or
// unreadable leave 0.
void submod_parseThresholds(const char* text, size_t length, LaserThreshold* t) {
    char buf[kIdentityThresholdsLen + 1] = {};
    getEEInfo(buf, text, length < kIdentityThresholdsLen ? length : kIdentityThresholdsLen);
    float v[5] = {};
    std::sscanf(buf, "%f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]);
    t->MajorLoLo = v[0];
    t->MinorLo = v[1];
    t->MinorHi = v[2];
    t->MajorHiHi = v[3];
    t->guardBand = v[4];
}

void submod_ThresholdInit() {
    char text[kIdentityThresholdsLen + 1] = {};
    std::memcpy(text, identityImage() + kIdentityThresholds, kIdentityThresholdsLen);
    submod_parseThresholds(text, kIdentityThresholdsLen, &modTemp);
}

// Smooths the reading over many calls, so how fast it follows depends on how often this is called.
// From 0 with a steady 50 degrees the value goes to 0.98, then 1.94, and approaches 49. A failed
// read keeps the previous value.
void submod_CalcEquation() {
    if (!module_temperature) return;
    double t;
    if (!readSensor(&t)) return;
    // A steady reading settles at 0.98 of it.
    modTemp.value = float(modTemp.value + t / 50);
    modTemp.value = modTemp.value - modTemp.value / 50;
}

// Takes presence and alarm of both cages. With both fitted, one alarm is minor and two are major;
// with one fitted, its alarm is already major, as no other is left. The alarm of an empty cage is
// ignored: (1, 0, 0, 1) gives 0.
uint16_t submod_sfpState(int p0, int p1, int a0, int a1) {
    if (!p0 && !p1) return kSfpMajor;
    if (p0 && p1) {
        if (a0 && a1) return kSfpMajor;
        return (a0 || a1) ? kSfpMinor : 0;
    }
    return (p0 ? a0 : a1) ? kSfpMajor : 0;
}

// Only ever raises the caller's severity, so several sources can be run in turn on the same
// variable.
void submod_alarmCalc(int* severity) {
    if (module_temperature) {
        ls_alarmCalc(&modTemp);
        if (modTemp.changed) {
            // The bit is merged in atomically to keep those set elsewhere, and it stays set until
            // an opcode 41 write clears the word. Clearing the changed flag afterwards makes one
            // change count once.
            alarm_transit.fetch_or(kAlarmTransitTemp);
            modTemp.changed = 0;
        }
        tempAlarmState = modTemp.state;
        if (modTemp.state > *severity) *severity = modTemp.state;
    }
    const uint16_t s =
        submod_sfpState(isSFPPresent(0), isSFPPresent(1), isSFPAlarm(0), isSFPAlarm(1));
    // The comparison needs the old state, so it must come before the store below. A return to
    // normal sets the bit too.
    if (s != sfp_state.load()) alarm_transit.fetch_or(kAlarmTransitSfp);
    sfp_state = s;
    if (s > *severity) *severity = s;
}

// Returns the worst of the temperature, cage and power states; it drives no LED line itself.
int submod_UpdateLed() {
    int severity = 0;
    if (module_temperature) severity = modTemp.state;
    if (sfp_state > severity) severity = sfp_state;
    for (const auto& p : powerAlarmState)
        if (p > severity) severity = p;
    return severity;
}

DispMenuItem* submod_getDisplayMenu() {
    return dispVornGreetingMenu;
}

// Shows a fresh reading, not the smoothed value the alarms use, so the two can differ. The plus
// sign is added by hand, as in "+23.5"; a negative number brings its own sign.
void submod_getModuleTemp(char* text) {
    double t;
    if (!readSensor(&t)) {
        plat::logMsg(LOG_ERR, "%s: file open failed!!\n", "submod_getModuleTemp");
        std::snprintf(text, kValueTextRoom, "%s", kAnsNA);
        return;
    }
    std::snprintf(text, kValueTextRoom, "%s%2.1f", t >= 0 ? "+" : "", t);
}

void submod_getModuleTempAlarm(char* text) {
    std::snprintf(text, kValueTextRoom, "%s", ls_stateWord(tempAlarmState.load()));
}

void submod_getSFPAlarm(char* text) {
    std::snprintf(text, kValueTextRoom, "%s", sfpWord(sfp_state.load()));
}

// The text buffer is both input and output: it brings the index as a number and takes the answer.
// The index must be read before the buffer is emptied. A refused index or an unknown opcode leaves
// an empty text and length 0.
size_t submod_getLaserProc(int opcode, char* text) {
    const int i = indexOf(text);
    text[0] = 0;
    if (i != 0 && i != 1) return 0;
    switch (opcode) {
        case 9:
            submod_getModuleTemp(text);
            break;
        case 25:
            submod_getModuleTempAlarm(text);
            break;
        case 28:
            // alm_getPowerBrickAlarm works on the same buffer, so the index is put back as text
            // before the call.
            std::snprintf(text, kValueTextRoom, "%d", i);
            alm_getPowerBrickAlarm(text);
            break;
        case 48:
            submod_getSFPAlarm(text);
            break;
        case 50:
            getCommProto(text);
            break;
        default:
            break;
    }
    return std::strlen(text);
}

const LaserDbRow* submod_getDatabaseInfo(int* rows) {
    *rows = int(std::size(ls_database_controller));
    return ls_database_controller;
}

// Other opcodes return 0 without doing anything. A negative result means the mode could not be
// stored.
int submod_setLaserProc(int opcode, const uint8_t* payload, size_t length) {
    if (opcode != 50) return 0;
    char text[kValueTextRoom] = {};
    // The value text starts at byte 2 and ends at a zero byte or the end of the payload. The limit
    // on n keeps the last byte of the buffer zero, so longer text is cut but still terminated.
    for (size_t i = 2, n = 0; i < length && n + 1 < sizeof text && payload[i]; ++i, ++n)
        text[n] = char(payload[i]);
    return setCommProtoLowLevel(text);
}

void getCommProto(char* text) {
    std::snprintf(text, kValueTextRoom, "%d", vrn_remote_comm.load());
}

int setCommProtoLowLevel(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Text without a number, or 0, writes nothing and returns the current mode, so the caller sees
    // no error.
    if (end == text || v == 0) return vrn_remote_comm;
    // Any nonzero number stores the mode (3 rewrites the current one).
    const int mode = (v == kModeOneWay || v == kModeTwoWay) ? int(v) : vrn_remote_comm.load();
    // Storing comes first so that the running mode does not differ from the one found at the next
    // start.
    if (!storeMode(mode)) return -1;
    vrn_remote_comm = mode;
    return mode;
}

// Expects two numbers, of which only the second acts: 1 or -1 switches to the other mode, the same
// for both as there are just two. "0 1" in mode 2 gives "1". Anything else, or a failed store,
// leaves the mode, and the text is replaced by the mode in effect.
void setCommProto(char* text) {
    int option = 0, direction = 0;
    std::sscanf(text, "%d %d", &option, &direction);
    if (direction == -1 || direction == 1) {
        const int mode = vrn_remote_comm == kModeOneWay ? kModeTwoWay : kModeOneWay;
        if (storeMode(mode)) vrn_remote_comm = mode;
    }
    getCommProto(text);
}
