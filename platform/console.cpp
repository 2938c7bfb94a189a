// The console device: fixed by the kernel on the board (TTYAUX major 5,
// minor 1); under a root the device its /dev/console leads to.
#include "platform/console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/root.h"

namespace plat {

std::optional<dev_t> consoleDevice() {
    if (!simulated()) return makedev(5, 1);
    // The number of the device the link leads to, read at each call: the
    // console is named only while its session runs.
    struct stat st;
    if (::stat(rootPath(kConsolePath).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

bool onConsole(int fd) {
    auto console = consoleDevice();
    struct stat st;
    return console && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == *console;
}

}  // namespace plat
