// Board back end of the sysfs attribute files: the kernel's own files.
#include <fcntl.h>

#include "../board.h"

namespace plat::board {

int sysfsOpen(const char* path, int flags) {
    return ::open(path, flags | O_CLOEXEC);
}

}  // namespace plat::board
