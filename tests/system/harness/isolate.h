// Namespaces of a system test run.
#pragma once

namespace systest {

// As root and not yet isolated: runs the program again under unshare and
// returns its exit code. Inside the namespaces: makes the mount tree
// private, mounts a private /dev/shm and brings loopback up. Returns -1
// when the tests should run in this process, or an exit code when the
// process must end.
int isolate(int argc, char** argv);

}  // namespace systest
