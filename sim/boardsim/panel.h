// The hub unit's front panel and its neighbours on the simulated board:
// the display (decoded from the forwarded line changes), the keys (counted
// in reads of the expander at 0x21), the system LED history, the SFP
// cages, the hardware-version straps, the hwmon file's presence and the
// report port's frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boardsim.h"
#include "display_model.h"

namespace boardsim {

inline constexpr uint32_t kKeyReads = 8;  // reads per phase of a click
inline constexpr int64_t kLedSettleMs = 20;
inline constexpr size_t kLedKept = 64;  // LED changes kept, the newest
// A key script whose inputs nobody reads for this long (no gateway runs,
// as on Morvessa and Ondessa) is given up and its waiters told so.
inline constexpr int64_t kKeyStallMs = 2000;
inline constexpr const char* kKeysUnread =
    "ERR nothing reads the key inputs (is the gateway running?)";

struct ReportFrame {
    int64_t ms;  // arrival, steady clock
    Bytes bytes;
};

struct PanelState {
    bool displayPlugged = true;
    bool displayPowered = false;
    DisplayModel display;
    bool sfpPresent[2] = {true, true};
    bool sfpAlarm[2] = {false, false};
    int hwVersion = 1;
    // LED: colour changes, merged when closer than the settle time; the
    // newest kLedKept.
    std::vector<std::pair<int64_t, std::string>> led;
    uint64_t outCursor = 0;
    // Report port: bytes not yet a whole frame, and the frames.
    Bytes reportPart;
    std::vector<ReportFrame> reports;
    int64_t startMs = 0;
};
PanelState& panel();

// The panel's expander inputs (display presence, SFP presence, straps).
void panelDriveInputs(uint8_t (&ports)[2][2]);
// The SFP alarm lines' sysfs value files; false when one cannot be written.
bool panelWriteSfpLines();
// Takes the expander's output changes (LED colour, display power).
void panelTakeOutputs();
// Forwarded line changes: a whole number of records.
void panelLineChanges(const uint8_t* bytes, size_t n);
// Bytes that came in on the report port.
void panelReportBytes(const uint8_t* bytes, size_t n);
// True while a key script still waits for reads.
bool panelKeysBusy();
// Reads of the key inputs so far.
uint64_t panelKeyReads();
// Ends the key script: every key released.
void panelKeysCancel();

// Control commands of the panel (their rows are in control.cpp); the
// answer "WAIT" means: answer "OK" once the key script is done.
std::string panelCommand(Board& b, const std::vector<std::string>& a, bool* changed);

}  // namespace boardsim
