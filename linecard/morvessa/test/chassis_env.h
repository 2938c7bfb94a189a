// Test support of the supervision tests: the system database in the test
// root (libpinctl's image and the simulated EEPROM cells), the server's
// queue played by the test to collect notifications, and hardware probes
// whose levels a test sets.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lc.h"

namespace lctest {

// The EEPROM of the root, with the daemon's handle opened on it.
void useEeprom();
// The slot entry of the EEPROM image.
SysSlotEntry imageSlot(int slot);

// This process plays the server's queue; notifications since the last call.
std::vector<NotifyStruct> notifications();

// Levels the fake probes report.
struct FakeProbes {
    std::array<int, 10> presence;  // per channel: 0 present, 1 absent
    std::array<int, 2> supplyAlarm;
    int fanAlarm;
    int alarmLine;
    int localBits;
    uint8_t hwVersion;
};
extern FakeProbes probes;
// Installs the fake probes, every slot empty, no alarm.
void useFakeProbes();

}  // namespace lctest
