// Calls the kill of every process the caller may signal, as the process
// monitor does, and prints "killed" or "failed: <error>". Under a root it
// reaches the chassis' verified members only.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/chassis_members.h"
#include "platform/root.h"

int main() {
    if (!plat::simulated()) {
        std::fprintf(stderr, "chassis_kill: only under a root (ZELV_ROOT)\n");
        return 2;
    }
    if (plat::killAllProcesses() != 0) {
        std::printf("failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("killed\n");
    return 0;
}
