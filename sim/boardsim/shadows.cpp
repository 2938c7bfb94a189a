// libpinctl's input shadows on the chassis without a module gateway
// (Morvessa, Ondessa: the board answers the line-card daemon itself). On
// VORN the gateway sets the board's pins up and refreshes the shadows; on
// the others nothing would, and the line-card daemon's probes would read
// zeros. So there the board applies the pin table once at start and
// refreshes the input shadows from the expanders after every change of
// its input lines, as the gateway's loop would.
#include <unistd.h>

#include <cerrno>

#include "boardsim.h"
#include "pinctl/pinctl.h"
#include "pinctl/segment.h"
#include "platform/log.h"
#include "platform/root.h"

namespace boardsim {

namespace {

bool keepsShadows(const Board& b) {
    return b.chassis->peer;
}

bool gPinsSetUp = false;  // the pin table has been applied

}  // namespace

bool shadowsInit(const Board& b) {
    if (!keepsShadows(b)) return true;
    // Attaching the segment without its key file would end the process.
    const std::string key = plat::rootPath(pinctl::kShmKeyPath);
    if (::access(key.c_str(), F_OK) != 0) {
        plat::logMsg(LOG_ERR, "boardsim: no key file %s for the pin shadows", key.c_str());
        return false;
    }
    if (gpioInit() < 0) {
        plat::logMsg(LOG_ERR, "boardsim: cannot set the board's pins up");
        return false;
    }
    gPinsSetUp = true;
    return shadowsRefresh(b);
}

bool shadowsPowerCycle(const Board& b) {
    if (!keepsShadows(b)) return true;
    // The chassis' new segment: the old one was removed with the programs.
    pinctl::reattachSegment();
    gPinsSetUp = false;
    return shadowsInit(b);
}

bool shadowsRefresh(const Board& b) {
    if (!keepsShadows(b) || !gPinsSetUp) return true;
    if (read_IO_expander_status() < 0) {
        plat::logMsg(LOG_ERR, "boardsim: cannot refresh the input shadows");
        return false;
    }
    return true;
}

}  // namespace boardsim
