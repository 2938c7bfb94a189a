// http-solo: the web server of the single-unit chassis.
//   http-solo [definition file]

#include "device/eeprom.h"
#include "httpd.h"
#include "platform/exit.h"
#include "solo.h"

int main(int argc, char** argv) {
    UserEntry user{};
    if (int rc = solo::startup(argc, argv, &user); rc != 0) return rc;
    http_GenericInit(&http_sysinfo, &arrCommonAttrCli, &user);

    if (dev_fd >= 0) rtcClose(dev_fd);
    dev_fd = -1;
    // The receive thread runs to the end of the process; nothing is freed under it.
    plat::endProcess(0);
}
