// libpinctl: the board's digital lines.
//
// One pin code names every line (pin_table.h): a pin of one of the two I/O
// expanders on i2c bus 0, or a SoC GPIO line. Expander operations work on
// the shadows of the shared segment (segment.h) and write whole ports to
// the chips.
#pragma once

#include "pinctl/pin_table.h"
#include "pinctl/segment.h"

#ifdef __cplusplus
extern "C" {
#endif

// i2c exchanges on "/dev/i2c-<bus>". Type 2 with length 2 is a register pair
// exchange starting at register `cmd`; other types move `len` raw bytes.
int i2c_write(int bus, int addr, int type, unsigned char cmd, const unsigned char* msg, int len);
int i2c_read(int bus, int addr, int type, unsigned char cmd, unsigned char* msg, int len);
int i2c_init(int bus);

// Expander chips and shadows.
int update_IO_expander_status(void);
int read_IO_expander_status(void);
int set_gpio_io(int pin);
int clr_gpio_io(int pin);
int generic_set_gpio_io(int pin);
int generic_clr_gpio_io(int pin);
int get_gpio_io(int pin);
int generic_pulse_gpio_io(int pin, int usec);
int pinctl_init(void);
int configure_io_expander(int pin, const char* direction, int value);

// SoC GPIO lines through sysfs, and the operations on any pin code.
int export_gpio_pin(int gpio);
int set_gpio_pin_direction(int gpio, const char* direction);
int set_gpio(int pin);
int clr_gpio(int pin);
int get_gpio(int pin);
int configure_gpio(int gpio, const char* direction, int level);
int configure_gpio_pin(int pin, const char* direction, int level);
int gpioInit(void);

#ifdef __cplusplus
}  // extern "C"

namespace pinctl {

inline constexpr int kI2cBus = 0;
inline constexpr int kChip20Addr = 0x20;
inline constexpr int kChip21Addr = 0x21;
inline constexpr unsigned char kRegInput = 0;
inline constexpr unsigned char kRegOutput = 2;
inline constexpr unsigned char kRegDirection = 6;
inline constexpr int kPairExchange = 2;  // i2c type of a register pair exchange

}  // namespace pinctl
#endif
