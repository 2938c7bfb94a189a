#include "platform/sysfs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"
#include "platform/fd.h"
#include "platform/gpio_forward.h"
#include "platform/root.h"
#include "platform/sysfs_changes.h"

namespace plat {

namespace {

// The attribute file: the root's plain file, or the board's own.
int openAttr(const char* path, int flags) {
    if (!simulated()) return board::sysfsOpen(path, flags);
    return ::open(rootPath(path).c_str(), flags | O_CLOEXEC);
}

// mkdir -p of an absolute path on the host (root already applied).
bool makeDirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Creates a file with the given contents unless it exists.
bool createFile(const std::string& path, const char* text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return errno == EEXIST;
    size_t n = std::strlen(text);
    return ::write(fd.get(), text, n) == (ssize_t)n;
}

// The kernel's side of an export write: the line's folder and files.
void simulateExport(const char* text) {
    char* end = nullptr;
    long gpio = std::strtol(text, &end, 10);
    if (end == text || gpio < 0 || gpio > 65535) return;  // the kernel rejects it too
    const std::string dir = rootPath("/sys/class/gpio/gpio" + std::to_string(gpio));
    if (!makeDirs(dir)) return;
    createFile(dir + "/direction", "in\n");
    createFile(dir + "/value", "0\n");
}

}  // namespace

bool sysfsWrite(const char* path, const char* text, ssize_t* written) {
    // The plain files of a root hold exactly the last text written. They are
    // cut to its length after the write rather than truncated to nothing
    // before it: a file truncated to zero is flushed to disk on close, which
    // would make every line change wait for the disk.
    Fd fd(openAttr(path, O_WRONLY));
    if (!fd) return false;
    ssize_t r = ::write(fd.get(), text, std::strlen(text));
    if (written) *written = r;
    struct stat st;
    if (r >= 0 && simulated() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(fd.get(), r) != 0)
        return false;
    if (r >= 0 && simulated()) {
        int gpio;
        char tail;
        if (std::strcmp(path, kGpioExportPath) == 0)
            simulateExport(text);
        else if (std::sscanf(path, "/sys/class/gpio/gpio%d/valu%c", &gpio, &tail) == 2 &&
                 tail == 'e')
            gpio_forward::lineWritten(gpio, text);
    }
    return true;
}

ssize_t sysfsRead(const char* path, char* buf, size_t len) {
    Fd fd(openAttr(path, O_RDONLY | O_SYNC));
    if (!fd) return -1;
    return ::read(fd.get(), buf, len);
}

bool SysfsReader::current() const {
    if (!simulated()) return true;
    // A root's plain file can be removed or replaced under the descriptor,
    // where the board's attribute would fail its read. The board's change
    // word tells so without a system call; a root without one is asked
    // through the descriptor.
    if (stamp_.map) return !sysfs_changes::movedSince(stamp_);
    struct stat st;
    return ::fstat(fd_.get(), &st) == 0 && st.st_nlink > 0;
}

ssize_t SysfsReader::read(char* buf, size_t len) {
    std::lock_guard<std::mutex> guard(lock_);
    const unsigned gen = rootGeneration();
    if (gen != rootGeneration_) {
        fd_.reset();
        rootGeneration_ = gen;
    }
    if (fd_ && current()) {
        const ssize_t n = ::pread(fd_.get(), buf, len, 0);
        if (n > 0) return n;
    }
    // The word is taken before the open: a replacement after it shows at
    // the next read, one before it is already in the file opened.
    if (simulated()) stamp_ = sysfs_changes::stamp();
    fd_.reset(openAttr(path_.c_str(), O_RDONLY | O_SYNC));
    if (!fd_) return -1;
    // A file replaced again since this open still held a whole text: it is
    // taken, and the next read opens the newer one.
    const ssize_t n = ::pread(fd_.get(), buf, len, 0);
    if (n <= 0) fd_.reset();
    return n;
}

bool gpioSimTreeCreate() {
    if (!simulated()) {
        errno = EPERM;  // never on the host's own sysfs
        return false;
    }
    const std::string exportPath = rootPath(kGpioExportPath);
    return makeDirs(exportPath.substr(0, exportPath.rfind('/'))) && createFile(exportPath, "");
}

}  // namespace plat
