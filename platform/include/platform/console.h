// The system console. On the board it is told by its device number: a path
// can be named anything in a namespace of its own, a device number cannot
// be chosen. Under a root the console is a pseudo-terminal, whose number
// any devpts instance gives again: there it is the terminal file itself
// and the session that runs on it.
#pragma once

#include <sys/types.h>

#include <optional>

namespace plat {

// Under a root, the board path that names the simulated board's console:
// a link to the device (the pseudo-terminal of `chassis login --console`),
// there while that session runs.
inline constexpr const char* kConsolePath = "/dev/console";
// Under a root, the anchor of that session's leader ("<pid> <start time>",
// plat::writeAnchor), written by it as it takes the terminal.
inline constexpr const char* kConsoleSession = "/sim/console.session";

struct Console {
    dev_t device = 0;  // its device number
    // Under a root: the terminal file (the file system that holds it, a
    // devpts instance, and its inode), and the session that runs on it
    // (the pid of its leader).
    std::optional<dev_t> fileSystem;
    ino_t inode = 0;
    pid_t session = 0;
};

// The console: Linux's /dev/console (character device 5:1) on the board;
// under a root the character device that the root's kConsolePath leads
// to, while the session of kConsoleSession still runs (the same process,
// not ended, and still its session's leader): none otherwise.
std::optional<Console> console();

// True when the descriptor is open on the console and, under a root, the
// calling process is of the console's session; false where there is no
// console.
bool onConsole(int fd);

// Whether a character device's file (st_dev, st_ino, st_rdev of its stat)
// is the console's.
bool consoleFile(const Console& c, dev_t fileSystem, ino_t inode, dev_t device);

}  // namespace plat
