// The module database of the hub unit: one record per module slot, filled
// from the modules' answers by the polling and read by the line-card
// daemon's requests, so that a read never waits for a module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "modmsg/frame.h"

inline constexpr int kModuleSlots = 10;      // slot index 0-9 = slot number 1-10
inline constexpr int kModuleValues = 32;     // reported values per module
inline constexpr uint8_t kTypeNone = 255;    // no module known
inline constexpr uint8_t kTypeNoName = 254;  // answered without a usable name
inline constexpr uint8_t kTypeMax = 45;      // highest card type stored
inline constexpr uint16_t kValueOpcodeMax = 76;
inline constexpr uint8_t kValueIndexMax = 4;
inline constexpr size_t kDisplayLine = 24;

// One reported value; opcode 0 ends a module's list.
struct ModuleDbEntry {
    uint16_t opcode;
    uint8_t index;   // 0 to 4
    char value[11];  // at most 9 characters kept
};
static_assert(sizeof(ModuleDbEntry) == 14);

struct ModuleSlotRecord {
    uint8_t present;           // presence pin reports a module
    uint8_t type;              // card type, kTypeNone, kTypeNoName
    char name[16];             // model name of the inventory, at most 15 characters
    uint8_t displayFlag;       // 1 from a display request until its answer
    uint8_t displayStatus[3];  // end code (1 = ends), cursor row, refresh request
    char displayLines[48];     // two lines of 24 characters
    uint8_t flags;             // bits 7-6: width in slots; bit 5: passed on off the hub
    uint8_t alarmChange[4];    // accumulated alarm changes
    char serial[16];
    char model[16];
    char swVersion[6];
    char hwVersion[6];
    uint32_t pollToggle;  // bit 0 alternates alarm and value requests
    uint8_t lastText;     // identity opcode last asked, 0 none yet
    uint8_t textTurn;     // 1 when the slot's last data request asked lastText
    uint8_t asked;        // kAsked* bits: what the data polling asked at least once
    ModuleDbEntry values[kModuleValues];
};

// Bits of ModuleSlotRecord::asked.
inline constexpr uint8_t kAskedSerial = 1, kAskedModel = 2, kAskedSwVersion = 4,
                         kAskedHwVersion = 8, kAskedValues = 16;
// The bit of a data request's opcode (0 for the others).
uint8_t mod_AskedBit(int opcode);

// Width in slots from the flags byte (0 when not reported).
constexpr int moduleWidth(uint8_t flags) {
    return flags >> 6;
}

// The ten records, index 0-9 for slots 1-10, and the one lock under which
// every thread reads and writes them.
extern ModuleSlotRecord module[kModuleSlots];
extern std::mutex moduleLock;

// Presence polling: slot index of the next step (its countdown is
// modulePollingTimer of the tick).
extern int presence_polling_unit;

// Plug-in display mirror: the mirrored slot index (-1 none), and 1 while
// the front panel shows a module's display; both under moduleLock.
extern int current_slot;
extern int plugin_display;

// Clears every record: type 255, display lines blank.
void mod_InitDatabase();
// Clears one record the same way (caller holds moduleLock).
void mod_ClearRecord(ModuleSlotRecord& r);

// True for a present module of a known type (caller holds moduleLock).
bool mod_IsKnown(const ModuleSlotRecord& r);
// True for a known module each of whose identity texts and value list the
// database holds or the data polling asked at least once: the module's
// first answers are in (caller holds moduleLock).
bool mod_IsPolled(const ModuleSlotRecord& r);
// Whether the slot index's module is present in the database.
bool mod_IsPresent(int index);

int mod_nextChannel(int index);
int isBufferBlank(const void* bytes, size_t count);

// Handlers of the opcode table: each returns the payload length it wrote
// into the frame's payload (0 = nothing).
size_t mod_getModuleChassisType(_MsgBuf* f);
size_t mod_setModuleChassisType(_MsgBuf* f);
size_t getChassisTypeStr(_MsgBuf* f);
size_t mod_setModuleDatabaseUpdate(_MsgBuf* f);
size_t mod_getModuleDatabaseUpdate(_MsgBuf* f);
size_t mod_laserAlarmTransit(_MsgBuf* f);
size_t mod_setDisplayContent(_MsgBuf* f);
size_t mod_getSingleOpcode(_MsgBuf* f);
// Stores a module's identity text answer (opcodes 1, 3, 4, 5, kind 3).
size_t mod_setIdentityText(_MsgBuf* f);
// A write of opcode that the module acknowledged, with its bus payload
// {1, slot, "<channel> <value>"}: the slot's entry of that opcode and
// channel holds the value from now on, until the module's next value list.
// Any other text changes nothing.
void mod_noteWrittenValue(int opcode, const uint8_t* payload, size_t count);

// Presence step of the main loop, and the 200 ms data polling thread body.
void mod_Polling();
void* mod_DataPollingThread(void*);
// One turn of the data polling (what the thread does after each sleep).
void mod_DataPollingStep();

// Plug-in display mirror for the front panel. Display texts are two rows of
// kDisplayRowSize bytes (24 characters and a zero byte), row 1 right after
// row 0; a slot text holds the slot index in decimal and has room for 16
// characters and a zero byte.
inline constexpr size_t kDisplayRowSize = kDisplayLine + 1;
void mod_GetDisplayFromPlugIn(char* text);
int mod_UpdateDisplayFromPlugIn(int force, char* buffer);
void mod_ResetSlotDisplay();
void mod_readSlot(char* text);
// The mirrored module's cursor row (its display status byte 1), -1 when
// no mirror is active.
int mod_PluginCursorRow();
