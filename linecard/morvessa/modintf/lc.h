// The line-card daemon of the multi-slot and hub chassis: its records,
// process state and functions, one file per role (what it shares with the
// single-unit daemon is lccore/lccore.h):
//   modlink.cpp   module link client (the datagram link)
//   dispatch.cpp  attribute table and request dispatch
//   eeprom.cpp    the "EEprom" window attribute of a slot
//   modify.cpp    the "Modify" write form
//   cache.cpp     slot records, opcode-to-entry map, shared-memory copy
//   handlers.cpp  value, alarm and identity handlers
//   chassis.cpp   chassis set-up, record reset and the start fill
//   supervise.cpp the supervision thread: slots, supplies, fan
//   presence.cpp  card detection by the slot's inventory answer
//   slotdb.cpp    slot entries of the system database
//   handshake.cpp identity reads and version pushes
//   alarms.cpp    alarm masks, the alarm group table, group polls
//   trap.cpp      sendTrap, the builder of every notification
//   probes.cpp    the hardware probes the supervision reads
//   hubproxy.cpp  hub proxy records, proxy cards, hub inventory (hub.h)
//   hubdb.cpp     hub databases, hub requests, hub alarms
//   records.cpp   the records' lock of the request loop and the supervision
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <cstdint>

#include "device/chassis.h"
#include "device/probes.h"
#include "device/sysdb.h"
#include "lccore.h"
#include "modmsg/endpoint.h"
#include "modmsg/frame.h"
#include "msg/boardinfo.h"
#include "msg/commxml.h"
#include "msg/replies.h"
#include "msg/systype.h"

// ---- the records' lock ----
// The slot records (bdInfo), the supply and fan states (power, fan), the
// versions told (sw_update_version, hw_update_version) and the probes'
// userInfo are shared by the request loop and the supervision thread: each
// works on them only while it holds the records' lock, taken for a request
// (lcDispatch) and for a supervision pass (lcSuperviseCycle) and given up
// across every module exchange (QueryIntf_LowLevel) and the wait for the
// EEPROM (updateSlotDatabase). The hub records have their own mutex, taken
// after this lock and never held across an exchange.
// Taken for the life of the object, unless this thread holds it already.
class LcRecordsHeld {
   public:
    LcRecordsHeld();
    ~LcRecordsHeld();
    LcRecordsHeld(const LcRecordsHeld&) = delete;
    LcRecordsHeld& operator=(const LcRecordsHeld&) = delete;

   private:
    bool outer_;
};
// Given up for the life of the object when this thread holds it.
class LcRecordsReleased {
   public:
    LcRecordsReleased();
    ~LcRecordsReleased();
    LcRecordsReleased(const LcRecordsReleased&) = delete;
    LcRecordsReleased& operator=(const LcRecordsReleased&) = delete;

   private:
    bool released_;
};

// ---- attribute table ----
using AttrHandler = void (*)(ReqStruct* req, uint32_t opcode, BoardInfo* rec);

struct ParseIntfEntry {
    AttrHandler handler;
    const char* label;
    uint32_t opcode;
};

extern const ParseIntfEntry parseIntf[];  // 53 rows, then a null row
inline constexpr int kParseIntfRows = 53;

// The row whose label equals label ignoring case, or nullptr.
const ParseIntfEntry* findParseIntf(const char* label);

void processCmd(const char* text);
// Answers a parsed request in its value (processCmd without the reply).
void lcDispatch(ReqStruct* req);

// ---- module link ----
inline constexpr const char* kModClientPath = kEndpointClientPath;
inline constexpr const char* kModServerPath = kEndpointPath;
inline constexpr int kModAnswerWaitMs = 500;

extern int socket_fd;

// Frame and payload of the answer in *reply, or nullptr; rec must be one
// of bdInfo.
const _MsgBuf* QueryIntf(uint32_t opcode, int write, const void* payload, size_t length,
                         BoardInfo* rec, ModReply* reply);
const _MsgBuf* QueryIntf_LowLevel(int slot, const _MsgBuf* header, const void* payload,
                                  size_t length, ModReply* reply);
int QueryIntf_ClearRxBuf(void* buffer, size_t size);
int open_socket(const char* path);
// Address word of a request to a slot on a chassis.
uint16_t lcModAddress(int chassisBit, int slot);

// ---- request forms ----
void doEeprom(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
int checkForModify(ReqStruct* req, uint32_t opcode, BoardInfo* rec);

// ---- handlers ----
void doStub(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doModelName(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doSerialNum(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doSwVer(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doHwVer(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doWavelength(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doRespParseAllIndex(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void doRespLocalAlmStr(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void packResponse(ReqStruct* req, uint32_t opcode, char* field, size_t size, BoardInfo* rec);

// ---- slot records and cache ----
inline constexpr uint32_t kCacheFreshSec = 10;  // younger: no module read
inline constexpr uint32_t kCacheKeepSec = 600;  // older and unanswered: "NA"
inline constexpr const char* kAlarmDefault = "Normal Normal Normal Normal";
inline constexpr const char* kValueDefault = "NA NA NA NA";
inline constexpr int kMaxPowerSupplies = 2;

extern BoardInfo* bdInfo;  // max_num_slots + 1 records, slot 0 the controller
extern void* lc_shm;       // the shared segment, or nullptr
extern AttrCachePair power[kMaxPowerSupplies];
extern AttrCachePair fan;
extern int max_powersupply;
extern int hw_version;

// The cache entry of an opcode for this slot's card, or nullptr.
AttrCache* lcCacheEntry(uint32_t opcode, BoardInfo* rec);
char* getLaserInfoValueAlarm(uint32_t opcode, int* size, BoardInfo* rec);
void getRespParseAllIndex(char* dest, size_t destSize, uint32_t opcode, BoardInfo* rec);
int lc_save2Shm(size_t offset, const void* source, size_t length);
// Publishes a field of a record (somewhere inside bdInfo) to the segment.
int lcPublish(const void* field, size_t length);
// Slot number of a record of bdInfo, or -1.
int lcSlotOf(const BoardInfo* rec);

// ---- chassis ----
int chassis_init();
int lc_getSystemCompat();
// Sizes the records for a chassis shape (chassis_init after reading the
// type; tests directly).
void lcConfigure(int slots, int powerSupplies, int chassisBit);
void resetAll(int slot);
// What the supervision thread's start leaves in the records: every slot
// reset and its entry written as empty, supplies and fan "Normal", the
// controller answered and typed.
void lcStartFill();
// The system database handle of chassis_init (-1 before).
int lcDevHandle();
// Unit tests: the handle without chassis_init.
void lcSetDevHandle(int handle);

// ---- hardware probes ----
// The probes the supervision reads: the device library's; unit tests put
// their own in.
struct LcProbes {
    int (*presence)(int handle, const UserInfo& info);
    int (*supplyAlarm)(int handle, const UserInfo& info);
    int (*fanAlarm)(int handle, const UserInfo& info);
    int (*alarmLine)(int handle, const UserInfo& info);
    int (*localBits)(int handle, int unused);
    int (*hwVersion)(int handle, uint8_t* version);
};
extern LcProbes lcProbes;
extern UserInfo userInfo;  // chassis bit, slot count; channel set per probe

// ---- slot entries ----
// Writes the slot's entry (type, display name, info byte) from a Topology
// answer of length bytes; only fields that differ from the EEPROM image.
int updateSlotDatabase(int slot, uint32_t type, const uint8_t* answer, size_t length);
// The answer that writes an entry as empty on a chassis line.
const uint8_t* lcEmptyTopology(int chassisBit, size_t* length);
void lcSlotDbHandle(int handle);

// ---- supervision ----
inline constexpr int kSuperviseHubCountdown = 12;
extern uint32_t* sw_update_version;  // per slot: versions told to the module
extern uint32_t* hw_update_version;
void* aliveKickerThread(void*);
// One supervision pass over the slots, supplies and fan.
void lcSuperviseCycle();
int lc_checkSlotPresence(int slot);
// Tells the versions and reads the identity texts not held yet: 0 when all
// are held, 1 when some still read NA (asked again next pass), -1 when an
// exchange failed or a version read is not valid.
int lc_checkHandshake(int slot);
int doHandshake(BoardInfo* rec, char* field, size_t size, uint32_t opcode);
int updateVersions(uint32_t opcode, const void* payload, size_t length, BoardInfo* rec);

// ---- alarms ----
// One row of the alarm group table: a mask bit, the card types it serves
// (listed, all, all not listed by an earlier row of the bit, or the gain
// receiver model), the alarm opcode, the pair holding its state, the
// channels compared (on Ondessa and elsewhere) and the value opcode (-1
// none).
struct AlarmGroup {
    enum Match { All, Listed, Others, Receiver };
    uint16_t bit;
    Match match;
    const int32_t* types;  // -1 terminated
    uint32_t opcode;
    int pair;
    int channels;
    int channelsOndessa;
    int valueOpcode;
};
extern const AlarmGroup kAlarmGroups[];
extern const size_t kAlarmGroupCount;
bool alarmGroupServes(const AlarmGroup& g, uint32_t type, int chassisBit);
int alarmGroupChannels(const AlarmGroup& g, int chassisBit);

int doPollAlarmsMask(int slot);
int doPollAlarmsStatus(int slot);
int doPollAlarms(uint32_t opcode, AttrCache* entry, int channels, int valueOpcode, int slot);
// The controller's local alarms (slot 0): -1 when its mask read failed.
int lcLocalAlarmCheck();
// The alarm line check of an identified slot.
void lcSlotAlarmCheck(int slot);
// The notified states of a slot back to normal (with resetAll).
void lcAlarmReset(int slot);
int sendTrap(uint32_t opcode, int index, int kind, const char* state, const char* value, int slot,
             int system);

// ---- hub proxy support ----
int lc_vrn_ProcessCmd(ReqStruct* req, uint32_t opcode, BoardInfo* rec);
void lc_vrn_init();
int lc_vrn_Presence(int slot, uint32_t type, BoardInfo* rec);
void lc_vrn_PollAlarmMask(int slot, uint16_t ext, BoardInfo* rec);
int lc_vrn_databasePolling(int slot, BoardInfo* rec);
