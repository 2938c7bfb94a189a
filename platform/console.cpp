// The console device: fixed by the kernel on the board (TTYAUX major 5,
// minor 1); under a root the terminal its /dev/console leads to, while the
// session that took it runs.
#include "platform/console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/chassis_members.h"
#include "platform/root.h"

namespace plat {

std::optional<Console> console() {
    if (!simulated()) return Console{makedev(5, 1), std::nullopt, 0, 0};
    // Read at each call: the console is named only while its session runs,
    // and a name its session left behind (a hang-up, a killed launcher) is
    // none, whatever terminal now has that number.
    struct stat st;
    if (::stat(rootPath(kConsolePath).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    auto leader = anchoredProcess("/proc", rootPath(kConsoleSession));
    if (!leader || leader->ended || leader->session != leader->pid) return std::nullopt;
    return Console{st.st_rdev, st.st_dev, st.st_ino, leader->pid};
}

bool consoleFile(const Console& c, dev_t fileSystem, ino_t inode, dev_t device) {
    if (device != c.device) return false;
    return !c.fileSystem || (fileSystem == *c.fileSystem && inode == c.inode);
}

bool onConsole(int fd) {
    auto c = console();
    struct stat st;
    if (!c || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
        !consoleFile(*c, st.st_dev, st.st_ino, st.st_rdev))
        return false;
    return !c->session || ::getsid(0) == c->session;
}

}  // namespace plat
