// http-morv: the web server of the multi-slot chassis.
//   http-morv [definition file]

#include "device/eeprom.h"
#include "httpd.h"
#include "platform/exit.h"
#include "startup.h"

int main(int argc, char** argv) {
    UserEntry user{};
    if (int rc = http_startup(argc, argv, &user); rc != 0) return rc;
    http_GenericInit(&http_sysinfo, &arrCommonAttrCli, &user);

    rtcClose(dev_fd);
    dev_fd = -1;
    // The slot monitor and receive thread run to the end of the process;
    // nothing is freed under them.
    plat::endProcess(0);
}
