// Root prefix of a simulated chassis.
//
// The program code keeps the board's fixed paths ("/tmp/Server",
// "/var/run/zelv.pid", ...). Where such a path meets the operating system
// (open, bind, ftok, exec, rename, symlink) it goes through rootPath(),
// which prepends $ZELV_ROOT when that is set. On the board the variable is
// unset and every path stands as it is.
//
// The variable is read once per process, at the first call.
#pragma once

#include <string>

namespace plat {

// The root folder of the simulated chassis, or nullptr on the board.
const char* rootDir();

// True when running under a root (the simulated back ends are in use).
bool simulated();

// The path as the operating system must see it.
std::string rootPath(const char* path);
inline std::string rootPath(const std::string& path) {
    return rootPath(path.c_str());
}

// Inverse of rootPath() for texts read back from the system (symlink
// targets): strips the root prefix when present.
std::string unrootPath(const std::string& path);

// Reads ZELV_ROOT again: only for a process that changes the variable in
// itself after its first use (unit tests, fuzz targets and benchmarks that
// set a root of their own, the launcher).
void rootReload();
// Changes at every rootReload: what keeps a file of the root open or
// mapped compares it to notice that the root changed.
unsigned rootGeneration();

}  // namespace plat
