// lc-solo, the line-card daemon of the single-unit chassis: its one module
// behind the module serial port, its process state and functions, one file
// per role (what it shares with lc-morv is ../lccore/lccore.h):
//   seriallink.cpp the serial link of the shared exchange (QueryIntf)
//   dispatch.cpp   attribute table and request dispatch
//   state.cpp      module identity, value cache, liveness, mask, their lock
//   handlers.cpp   identity, value, alarm and EEPROM handlers
//   chassis.cpp    chassis_init: the unit's name, type and hardware version
//   supervise.cpp  the supervision thread: versions, handshake, liveness
//   alarms.cpp     alarm groups, group polls, notifications
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "device/sysdb.h"
#include "lccore.h"
#include "msg/alarmstate.h"
#include "msg/boardinfo.h"
#include "platform/uart.h"

// ---- attribute table ----
using SoloHandler = void (*)(ReqStruct* req, uint32_t opcode);

struct ParseIntfEntry {
    SoloHandler handler;
    const char* attrLabel;
    uint32_t opcode;
};

inline constexpr int kParseIntfRows = 35;
extern const ParseIntfEntry parseIntf[];  // 35 rows, then a null row

// The first row whose label equals label ignoring case, or nullptr.
const ParseIntfEntry* findParseIntf(const char* label);
// The label of the first row of an opcode, or nullptr.
const char* soloLabelOf(uint32_t opcode);
// Answers a parsed request in its value.
void soloDispatch(ReqStruct* req);
void processCmd(const char* text);

// ---- serial link ----
inline constexpr int kSoloAnswerWaitMs = 300;
inline constexpr uint16_t kSoloModuleAddress = 1;  // the unit's own module
// How the link takes received records: the platform's UART receive path;
// unit tests put a scripted port in.
extern int (*soloUartReceive)(int fd, int64_t waitMs, plat::UartRecord* rec);
// The answer frame of one exchange with the unit's module (its payload in
// reply), or nullptr; a good answer makes the module alive.
const _MsgBuf* QueryIntf(uint32_t opcode, int write, const void* payload, size_t length,
                         ModReply* reply);

// ---- state ----
inline constexpr int kLaserPairs = 17;
inline constexpr uint32_t kSoloFreshSec = 11;   // younger than this: no module read
inline constexpr uint32_t kSoloKeepSec = 600;   // older and unanswered: "NA"
inline constexpr uint32_t kSoloAliveSec = 120;  // silence that ends liveness
inline constexpr const char* kAlarmDefault = "Normal Normal Normal Normal";
inline constexpr const char* kValueDefault = "NA NA NA NA";

struct ModInfo {
    char model[20];
    char serial[20];
    char wavelength[36];
    char swVer[20];
    char hwVer[20];
};
struct IsAlive {
    uint32_t alive;
    uint32_t uptime;  // of the last good exchange
};

// modInfo, laserInfo, isAlive, mask and the alarm baselines are shared by
// the request loop and the supervision thread: read and written only
// under soloLock(), which is never held across an exchange.
std::mutex& soloLock();
extern ModInfo modInfo;
extern AttrCachePair laserInfo[kLaserPairs];
extern IsAlive isAlive;
extern uint16_t mask;
// The alarm states last notified, per pair.
extern AlarmBaseline notified[kLaserPairs];

extern SysInfo lc_sysinfo;  // chassis name and system type only
extern int hw_version;
extern std::atomic<uint32_t> sw_update_version, hw_update_version;

// The cache half an opcode reads (under the lock), or nullptr.
AttrCache* soloCacheEntry(uint32_t opcode);
char* getLaserInfoValueAlarm(uint32_t opcode, int* size);
// The whole cached text of an opcode, or "NA NA NA NA" when dest is
// shorter than 40 bytes or the opcode has no cache.
void getRespParseAllIndex(char* dest, size_t destSize, uint32_t opcode);
bool soloAlive();
// Every alarm half "Normal Normal Normal Normal", every value half "NA NA
// NA NA", stamps 0, the notified states normal.
void resetAll();
// Process state back to its start (unit tests).
void soloResetState();

// ---- handlers ----
void doModelName(ReqStruct* req, uint32_t opcode);
void doSerialNum(ReqStruct* req, uint32_t opcode);
void doSwVer(ReqStruct* req, uint32_t opcode);
void doHwVer(ReqStruct* req, uint32_t opcode);
void doWavelength(ReqStruct* req, uint32_t opcode);
void doRespParseAllIndex(ReqStruct* req, uint32_t opcode);
void doEeprom(ReqStruct* req, uint32_t opcode);
// One direct read or write; field (size bytes, under the lock) is the
// cache of a read, or nullptr.
void packResponse(ReqStruct* req, uint32_t opcode, char* field, size_t size);

// ---- chassis ----
int chassis_init();
int lc_getSystemCompat();
// The unit's card type (its chassis name in the card model table of the
// single-unit line) and whether it is the receiver model.
uint32_t soloCardType();
bool soloIsReceiver();

// ---- supervision ----
inline constexpr int64_t kSoloCyclePeriodMs = 30000;
void* aliveKickerThread(void*);
// What the thread does once at its start, and one 30 s pass.
void soloSuperviseStart();
void soloSuperviseCycle();
int doHandshake();
int updateVersions(uint32_t opcode, const void* text, size_t length);

// ---- alarms ----
struct SoloAlarmGroup {
    uint16_t bit;
    uint32_t opcode;
    int pair;  // whose alarm half the poll writes: the one opcode reads
    int channels;
    int valueOpcode;  // -1: none
};
// The groups of one mask bit in poll order, for this unit (the 0x0002
// opcode and the 0x0400 group depend on its model); nullptr when the unit
// has no group for the bit.
const SoloAlarmGroup* soloAlarmGroup(uint16_t bit);
int doPollAlarmsStatus();
int doPollAlarms(uint32_t opcode, int pair, int channels, int valueOpcode);
int sendTrap(uint32_t opcode, int channel, int kind, const char* state, const char* value);
