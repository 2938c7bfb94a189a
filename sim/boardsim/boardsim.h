// boardsim: the simulated hardware of one chassis under a root.
//
// One process, one thread: a poll loop serves the module bus (bus 1), the
// datagram peer of the multi-slot chassis, the pseudo-terminals and the
// control socket. The board's state below is touched by that thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices.h"
#include "platform/i2c_module_bus.h"

namespace boardsim {

using Bytes = std::vector<uint8_t>;

// The chassis lines the board can play.
struct ChassisKind {
    const char* name;     // system type name
    uint32_t compat;      // SystemCompat bit
    int slots;            // module slots
    uint32_t ownType;     // CardType of the controller unit
    bool peer;            // the board answers the line-card daemon at /tmp/ZelvSrvr
    bool alarmActiveLow;  // chassis alarm line level while an alarm is pending
    bool single;          // the single unit: one module behind the serial port
};
const ChassisKind* chassisByName(const std::string& name);

inline constexpr int kMaxSlots = 10;
inline constexpr size_t kEepromWindow = 147;  // a module's identity window (opcode 7)
inline constexpr size_t kFrameLog = 64;       // frames kept per module
inline constexpr int kLateMs = 600;           // a late answer: past every requester's wait

enum class Fault { None, Silent, Late, BadChecksum, Nak, Ack };
std::optional<Fault> faultByName(const std::string& name);
const char* faultName(Fault f);

// What one setting of a module takes, from its card's definition file:
// one of the choices; else a number, within one of the ranges when there
// are any (chosen by their label: the linked setting's value).
struct SettingRule {
    std::vector<std::string> choices;
    struct Range {
        std::string label;
        double min, max;
    };
    std::vector<Range> ranges;
    int linkOpcode = -1;
};

// One module micro-controller (slot 0: the controller unit itself, answered
// on the multi-slot chassis only).
struct Module {
    bool plugged = false;
    std::string model;
    uint32_t type = 255;  // CardType code (variant bit included)
    int width = 1;
    std::map<int, std::string> values;  // opcode -> text, channels separated by blanks
    bool ruled = false;                 // its card's definition file was read: rules hold
    std::map<int, SettingRule> rules;   // setting opcode -> what it takes
    uint8_t alarm[4] = {};              // pending alarm mask (2 bytes) and extended mask
    std::string display;                // two lines of 24 characters
    bool displayEnded = false;          // the display answer's status says "ended"
    std::array<uint8_t, kEepromWindow> eeprom{};
    Fault fault = Fault::None;
    int faultOpcode = -1;  // the one opcode the fault is limited to; -1: every opcode
    int delayMs = 0;
    bool refuseVersions = false;  // NAK the controller's version pushes (3, 4)
    std::deque<Bytes> frames;     // received frames, oldest first

    // The answers waiting to be read on the module bus, oldest first: an
    // answer not read in time (late) is still read before the next one.
    struct BusAnswer {
        Bytes bytes;
        size_t pos = 0;
        int64_t readyMs = 0;
    };
    std::deque<BusAnswer> busAnswers;

    bool alarmPending() const { return alarm[0] | alarm[1] | alarm[2] | alarm[3]; }
};

// The single unit's serial port (serial_module.cpp): how answers leave.
struct SerialSettings {
    int splitBytes = 0;     // answers written in pieces of this many bytes (0: whole)
    bool overlong = false;  // every answer padded to one over-long record
};

struct HubSet;
struct Board {
    const ChassisKind* chassis = nullptr;
    std::array<Module, kMaxSlots + 1> slots;  // index = slot number
    bool psuPresent[2] = {true, true};
    bool psuGood[2] = {true, true};
    int tempMilli = 35000;
    ClockDevices devices;          // RTC and watchdog (devices.h)
    std::shared_ptr<HubSet> hubs;  // hub units behind proxy cards (hubs.h)
    SerialSettings serial;         // the single unit's port
    // The definition files' folder (a board path) whose card files the
    // settings follow; "" for none.
    std::string defDir;
};

// Cards (cards.cpp): a module of a model of the chassis' card table, with
// the values of its kind. Empty text when it fits; else the reason.
std::string plugCard(Board& b, int slot, const std::string& model, int width);
void pullCard(Board& b, int slot);
// The single unit's module is of model (empty: the single-unit model of
// code 21) in slot 1.
void initBoard(Board& b, const ChassisKind* chassis, const std::string& model = "");
// The single-unit model the board plays when none is named.
std::string defaultSingleModel();
// True when a plugged module in an earlier slot covers this one.
bool slotCovered(const Board& b, int slot);

// Settings (module.cpp): a write's text applied to a value; false when the
// module has no such setting or does not take the value.
bool applySetting(Module& m, int opcode, const std::string& text);
// What the settings take (settings.cpp): the rules of the module's model
// read from its definition file in defDir (none without one); the value a
// setting holds for value written on a channel (0-based), none when it
// does not take it (a numeric choice in the card's spelling, "3.0" for
// "3"); every value as written when no rule was read. The opcode of a
// setting's label, -1 for none.
void loadSettingRules(Module& m, const std::string& defDir, uint32_t compat);
std::optional<std::string> settingTaken(const Module& m, int opcode, size_t channel,
                                        const std::string& value);
int settingOpcode(const char* label);

// A module's answer to one frame (module.cpp). Bus answers carry the forms
// that the gateway stores, peer answers those that the line-card daemon reads.
enum class Form { Bus, Peer };
struct Answer {
    bool send = false;  // false: the module stays silent
    Bytes bytes;
    int delayMs = 0;
};
Answer answerFrame(Board& b, int slot, const uint8_t* frame, size_t len, Form form);
// The slot a peer frame is for (the address word's slot field); -1 when
// none.
int peerSlot(const Board& b, const uint8_t* frame, size_t len);

// Pins (pins.cpp): expander inputs, GPIO tree and hwmon file from the state.
bool pinsCreate(const Board& b);
bool pinsUpdate(const Board& b);
// Sets or clears the line of an expander pin code in the input bytes of
// the two chips (ports[chip][port]).
void driveLine(uint8_t (&ports)[2][2], int code, bool level);
bool hwmonWrite(const Board& b);

// libpinctl's input shadows on the chassis without a gateway (shadows.cpp):
// the pin table applied once, then the shadows refreshed from the
// expanders; on VORN both do nothing (the gateway keeps them).
bool shadowsInit(const Board& b);
bool shadowsRefresh(const Board& b);
// After a power cycle of the chassis: the new segment attached and the pin
// table applied again.
bool shadowsPowerCycle(const Board& b);

// Module bus (bus.cpp): one transfer of the i2c-dev layer; the reply's size.
size_t busTransfer(Board& b, const plat::module_bus::Request& rq, size_t len,
                   plat::module_bus::Reply& rp);

// Control commands (control.cpp): one command line, its answer ("OK ..."
// or "ERR ..."); *changed is set when the board's lines must be redriven.
std::string runCommand(Board& b, const std::string& line, bool* changed);

// Monotonic milliseconds.
int64_t nowMs();

// The blank-separated tokens of a text.
std::vector<std::string> tokensOf(const std::string& text);

// Hexadecimal text of bytes, and back (nullopt on a bad digit).
std::string toHex(const Bytes& b);

}  // namespace boardsim
