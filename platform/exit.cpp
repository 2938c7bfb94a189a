/*
 * Flushes stdio, then ends the process without running exit handlers or destructors.
 */
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

void endProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace plat
