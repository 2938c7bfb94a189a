// The console device: fixed by the kernel (TTYAUX major 5, minor 1).
#include "platform/console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/root.h"

namespace plat {

std::optional<dev_t> consoleDevice() {
    if (simulated()) return std::nullopt;
    return makedev(5, 1);
}

bool onConsole(int fd) {
    auto console = consoleDevice();
    struct stat st;
    return console && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == *console;
}

}  // namespace plat
