// procwatch: started at boot before the server.
#include "platform/log.h"
#include "procwatch.h"

int main() {
    plat::logOpen("procwatch");
    procwatch_begin();
    plat::logMsg(LOG_INFO, "procwatch started");
    Procwatch w;
    procwatch_loop(w, kProcwatchSystem, stderr, -1);
    return 0;
}
