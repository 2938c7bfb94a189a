// boardsim [-t VORN|Morvessa|Ondessa]: plays the hardware of a chassis of
// that system type (VORN by default) under the root $ZELV_ROOT.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardsim.h"
#include "loop.h"
#include "platform/log.h"
#include "platform/root.h"

int main(int argc, char** argv) {
    const char* type = "VORN";
    for (int c; (c = ::getopt(argc, argv, "t:")) != -1;) {
        if (c != 't') {
            std::fprintf(stderr, "usage: boardsim [-t VORN|Morvessa|Ondessa]\n");
            return 2;
        }
        type = optarg;
    }
    if (optind != argc) {
        std::fprintf(stderr, "usage: boardsim [-t VORN|Morvessa|Ondessa]\n");
        return 2;
    }
    // The simulated board stands in for hardware only inside a root.
    if (!plat::simulated()) {
        std::fprintf(stderr, "boardsim: ZELV_ROOT is not set; the board runs only under a root\n");
        return 2;
    }
    const boardsim::ChassisKind* chassis = boardsim::chassisByName(type);
    if (!chassis) {
        std::fprintf(stderr, "boardsim: no chassis of system type %s\n", type);
        return 2;
    }
    plat::logOpen("boardsim");
    static boardsim::Board board;
    boardsim::initBoard(board, chassis);
    if (!boardsim::pinsCreate(board)) {
        plat::logMsg(LOG_ERR, "boardsim: cannot create the board's lines: %s",
                     std::strerror(errno));
        return 1;
    }
    boardsim::Loop loop(board);
    if (!loop.setUp()) return 1;
    plat::logMsg(LOG_INFO, "boardsim: %s chassis ready", chassis->name);
    return loop.run();
}
