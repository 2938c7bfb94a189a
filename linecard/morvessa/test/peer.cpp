/*
 * Gives the tests a process-wide chassis root, the daemon's client link in it, and read access to
 * its log. The root comes first: peerPath, logSince and setUpChassis each call root(), whose
 * statics make the directory and open the log a single time. setUpChassis likewise initialises the
 * semaphore and socket once, but configures and refills the records on each call.
 */
#include "peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/log.h"
#include "platform/root.h"
#include "testsupport/temp_root.h"

namespace lctest {

namespace {

// The endpoint's path under the program's root, never the host's /tmp.
std::string peerPath() {
    root();
    return plat::rootPath(kModServerPath);
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : testsupport::ModulePeer(peerPath(), std::move(script)) {
    if (!ok()) throw std::runtime_error("peer socket");
}

const std::string& root() {
    static const testsupport::TempRoot r("lc-morv-test", {"/tmp", "/var/log"});
    static const bool logging = [] {
        if (!r.ok()) std::abort();
        plat::logOpen("lc_morv_test");
        return true;
    }();
    (void)logging;
    return r.dir();
}

size_t logSize() {
    return logSince(0).size();
}

std::string logSince(size_t offset) {
    // The whole log is read again on each call; an offset at or past its end, or a log that cannot
    // be opened, gives an empty text.
    std::ifstream in(root() + "/var/log/zelv.log");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    return offset < all.size() ? all.substr(offset) : "";
}

void setUpChassis(int slots, int powerSupplies, int chassisBit) {
    root();
    static bool linkReady = false;
    if (!linkReady) {
        if (sem_init(&sem_ipc, 0, 1) != 0) std::abort();
        socket_fd = open_socket(kModClientPath);
        if (socket_fd < 0) std::abort();
        linkReady = true;
    }
    lcConfigure(slots, powerSupplies, chassisBit);
    lcStartFill();
}

void plugCard(int slot, uint32_t type) {
    setBe32(bdInfo[slot].CardType, type);
    setBe32(bdInfo[slot].answered, 1);
}

}  // namespace lctest
