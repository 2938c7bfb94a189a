// SoC GPIO lines through sysfs, the operations on any pin code and the
// board's set-up.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "pinctl/pin_table.h"
#include "pinctl/pinctl.h"
#include "platform/sysfs.h"
#include "shm.h"

using namespace pinctl;

namespace {

constexpr size_t kPathSize = 80;

bool isExpanderPin(int pin) {
    return (pin & kExpanderPin) != 0;
}

// "/sys/class/gpio/gpio<n>/<file>"
void linePath(char (&path)[kPathSize], int gpio, const char* file) {
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/%s", gpio, file);
}

// Drives a SoC line; a missing or unexported line is not detected.
void writeValue(int gpio, const char* level) {
    char path[kPathSize];
    linePath(path, gpio, "value");
    plat::sysfsWrite(path, level);
}

// The value file of a SoC line, kept open: inputs are read every pass of
// the gateway's loop.
plat::SysfsReader& valueReader(int gpio) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<plat::SysfsReader>> readers;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<plat::SysfsReader>& r = readers[gpio];
    if (!r) {
        char path[kPathSize];
        linePath(path, gpio, "value");
        r = std::make_unique<plat::SysfsReader>(path);
    }
    return *r;
}

}  // namespace

extern "C" int export_gpio_pin(int gpio) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", gpio);
    // The write's result is not looked at: a line already exported is fine.
    return plat::sysfsWrite(plat::kGpioExportPath, text) ? 0 : -1;
}

extern "C" int set_gpio_pin_direction(int gpio, const char* direction) {
    char path[kPathSize];
    linePath(path, gpio, "direction");
    return plat::sysfsWrite(path, direction) ? 0 : -1;
}

extern "C" int set_gpio(int pin) {
    if (isExpanderPin(pin)) return set_gpio_io(pin);
    writeValue(pin, "1");
    return 1;
}

extern "C" int clr_gpio(int pin) {
    if (isExpanderPin(pin)) return clr_gpio_io(pin);
    writeValue(pin, "0");
    return 0;
}

extern "C" int get_gpio(int pin) {
    if (isExpanderPin(pin)) {
        // Refreshes the input shadows of all expander pins; a failed read
        // keeps the shadows as they were.
        read_IO_expander_status();
        return get_gpio_io(pin);
    }
    char c;
    if (valueReader(pin).read(&c, 1) != 1 || c < '0' || c > '9') return 0;
    return c - '0';
}

extern "C" int configure_gpio(int gpio, const char* direction, int level) {
    export_gpio_pin(gpio);
    // An output starts at its level before it becomes an output.
    if (std::strcmp(direction, "in") != 0) writeValue(gpio, (level & 0xFF) ? "1" : "0");
    return set_gpio_pin_direction(gpio, direction);
}

extern "C" int configure_gpio_pin(int pin, const char* direction, int level) {
    level &= 0xFF;
    if (isExpanderPin(pin)) return configure_io_expander(pin, direction, level);
    return configure_gpio(pin, direction, level);
}

extern "C" int gpioInit(void) {
    ShmSegment* s = segment();
    {
        // Every expander pin an input, every output level high.
        PinLock lock(s);
        std::memset(&s->pins, 0xFF, sizeof s->pins);
    }
    // Expander pins change only the shadows here; SoC lines are set at once.
    for (const BoardPin& p : kBoardPins) configure_gpio_pin(p.pin, p.direction, p.level);
    int r = pinctl_init();
    return r < 0 ? r : 0;
}
