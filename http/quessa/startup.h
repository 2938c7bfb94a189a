// http-morv's start-up: everything before the registration.
#pragma once

#include "device/sysdb.h"

// Reads the system database and the system type, loads the common
// definition file (argv[1], else the common link), fills *user with the
// user the server runs as and starts the slot monitor. 0 when the server
// can go on; otherwise the exit status. Fatal failures end the process.
int http_startup(int argc, char** argv, UserEntry* user);
