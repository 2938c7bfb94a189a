// boardsim [-t VORN|Morvessa|Ondessa|SOLO] [-m MODEL]: plays the hardware
// of a chassis of that system type (VORN by default) under the root
// $ZELV_ROOT; on SOLO the unit's module is of the single-unit model MODEL.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardsim.h"
#include "loop.h"
#include "msg/defload.h"
#include "platform/chassis_members.h"
#include "platform/log.h"
#include "platform/root.h"

int main(int argc, char** argv) {
    const char* type = "VORN";
    const char* model = "";
    const char* usage = "usage: boardsim [-t VORN|Morvessa|Ondessa|SOLO] [-m MODEL]\n";
    for (int c; (c = ::getopt(argc, argv, "t:m:")) != -1;) {
        if (c == 't') {
            type = optarg;
        } else if (c == 'm') {
            model = optarg;
        } else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    if (optind != argc) {
        std::fprintf(stderr, "%s", usage);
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
    if (*model && !chassis->single) {
        std::fprintf(stderr, "boardsim: -m names the single unit's model (SOLO only)\n");
        return 2;
    }
    boardsim::initBoard(board, chassis, model);
    // The modules' settings take what their cards' definition files offer.
    board.defDir = kDefFolder;
    if (chassis->single && !board.slots[1].plugged) {
        std::fprintf(stderr, "boardsim: no single-unit model %s\n", model);
        return 2;
    }
    if (!boardsim::pinsCreate(board)) {
        plat::logMsg(LOG_ERR, "boardsim: cannot create the board's lines: %s",
                     std::strerror(errno));
        return 1;
    }
    boardsim::Loop loop(board);
    if (!loop.setUp()) return 1;
    // The board outlives the kill of the chassis' processes: its anchor
    // keeps it off the list.
    if (!plat::writeAnchor(plat::rootPath(plat::kBoardsimAnchor))) {
        plat::logMsg(LOG_ERR, "boardsim: cannot write %s: %s", plat::kBoardsimAnchor,
                     std::strerror(errno));
        return 1;
    }
    plat::logMsg(LOG_INFO, "boardsim: %s chassis ready", chassis->name);
    return loop.run();
}
