// Sysfs attribute files (GPIO export, direction and value files).
//
// Each call opens the file, moves the bytes and closes it again; a file read
// every pass of a loop is a SysfsReader instead. Under a
// root the files are those of the simulated board inside the root; since no
// kernel serves them there, a write of a number to the GPIO export file also
// creates the line's folder gpioN/ with its direction ("in") and value ("0")
// files, as the kernel would on the board.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/fd.h"
#include "platform/sysfs_changes.h"

namespace plat {

inline constexpr const char* kGpioExportPath = "/sys/class/gpio/export";
// The board's temperature sensor, in millidegrees.
inline constexpr const char* kHwmonTempPath = "/sys/class/hwmon/hwmon0/device/temp1_input";

// Writes text to the file: false when it cannot be opened for writing.
// The write's own result (the kernel refuses some texts, such as the export
// of a line already exported) goes to *written when asked for.
bool sysfsWrite(const char* path, const char* text, ssize_t* written = nullptr);

// Reads up to len bytes from the file opened read-only with synchronous
// reads: the byte count, or -1 when it cannot be opened or read.
ssize_t sysfsRead(const char* path, char* buf, size_t len);

// A file read periodically (a GPIO value, a sensor): opened once and read
// with pread at offset 0, as sysfs values are polled; opened again only
// after a read fails or comes back empty, or when the root changed (under a
// root also once the file was removed or replaced: told by the board's
// change word, sysfs_changes.h, or where the root has none by the
// descriptor). The whole of a short file comes in one read. Thread-safe.
class SysfsReader {
   public:
    explicit SysfsReader(std::string path) : path_(std::move(path)) {}
    SysfsReader(const SysfsReader&) = delete;
    SysfsReader& operator=(const SysfsReader&) = delete;

    // As sysfsRead: the byte count, or -1 when the file cannot be opened
    // or read.
    ssize_t read(char* buf, size_t len);

   private:
    // Whether the open file is still the one at the path.
    bool current() const;

    const std::string path_;
    std::mutex lock_;
    Fd fd_;
    unsigned rootGeneration_ = 0;
    sysfs_changes::Stamp stamp_;  // taken before fd_ was opened
};

// Builds the simulated sysfs GPIO folder of the root (its export file).
bool gpioSimTreeCreate();

}  // namespace plat
