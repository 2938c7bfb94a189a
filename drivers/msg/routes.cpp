/*
 * Holds the process's one route table; installing replaces it whole, unlocked.
 */
#include "modmsg/routes.h"

namespace {
MsgRoutes gRoutes;
}

void msg_setRoutes(const MsgRoutes& routes) {
    gRoutes = routes;
}

const MsgRoutes& msg_routes() {
    return gRoutes;
}
