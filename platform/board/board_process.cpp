// The board's process calls: the kill of every process the caller may
// signal.
#include <signal.h>

#include "../board.h"

namespace plat::board {

int killAll() {
    return ::kill(-1, SIGKILL);
}

}  // namespace plat::board
