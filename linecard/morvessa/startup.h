// lc-morv's start-up: everything before the request loop.
#pragma once

// The common start-up of the line-card daemons, then the chassis, the
// module serial port on the chassis bits 1, 2 and 8, the module socket, the
// fill, the alive kicker and the hub proxies. 0 when the daemon can serve;
// otherwise the exit status.
int lcMorvStartup(int argc, char** argv);
