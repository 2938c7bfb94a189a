// The front-panel menu tables. Labels, options and flags are data; the
// chassis submodule binds the value, select and scroll operations at start
// (by label and by opcode), and turns the greeting's "Prev Menu" into the
// end of that menu.
#include "IO_module/frontpanel.h"

namespace {

constexpr DispMenuItem item(uint32_t position, DispMenuItem* next, const char* label,
                            uint8_t options, uint8_t flags, uint8_t opcode = 0) {
    return {position, next, label, nullptr, nullptr, options, flags, nullptr, nullptr, opcode};
}
constexpr DispMenuItem end() {
    return {0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0};
}

}  // namespace

// clang-format off
DispMenuItem dispVornGreetingMenu[] = {
    item(1, dispVornMainMenu, "ZelVanta Communications", 0, 1),
    item(2, dispVornMainMenu, "VORN", 0, 1),
    item(3, nullptr, "Prev Menu", 0, 1),
    end(),
};

DispMenuItem dispVornMainMenu[] = {
    item(1, dispSelectVornMenu, "Slot: ", 10, 5),
    item(2, dispVornSetupMenu, "Setup", 0, 1),
    item(3, dispVornStatusMenu, "Status", 0, 1),
    item(4, dispVornAlarmMenu, "Alarm", 0, 1),
    item(5, dispVornFactoryMenu, "Chassis", 0, 1),
    item(6, dispVornGreetingMenu, "Prev Menu", 0, 9),
    end(),
};

DispMenuItem dispVornSetupMenu[] = {
    item(1, nullptr, "Remote Comm(Way): ", 0, 3),
    item(2, dispVornMainMenu, "Prev Menu", 0, 1),
    end(),
};

DispMenuItem dispVornAlarmMenu[] = {
    item(1, nullptr, "Pwr Sply: ", 2, 5, 28),
    item(2, nullptr, "Module Temp: ", 0, 5, 25),
    item(3, nullptr, "SFP: ", 0, 5, 48),
    item(4, dispVornMainMenu, "Prev Menu", 0, 1),
    end(),
};

DispMenuItem dispVornStatusMenu[] = {
    item(1, nullptr, "Hub ID: ", 0, 1),
    item(2, nullptr, "Remote Comm(Way): ", 0, 1, 50),
    item(3, dispVornMainMenu, "Prev Menu", 0, 1),
    end(),
};

DispMenuItem dispVornFactoryMenu[] = {
    item(1, nullptr, "Tmp(C): ", 0, 5, 9),
    item(2, nullptr, "HW Ver: ", 0, 1, 4),
    item(3, nullptr, "SW Ver: ", 0, 1, 3),
    item(4, nullptr, "Serial: ", 0, 1, 1),
    item(5, nullptr, "Model: ", 0, 1, 5),
    item(6, dispVornMainMenu, "Prev Menu", 0, 1),
    end(),
};

DispMenuItem dispSelectVornMenu[] = {
    item(1, dispVornMainMenu, "Slot ", 10, 0x31),
    end(),
};
// clang-format on
