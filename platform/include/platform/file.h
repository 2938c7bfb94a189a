// Whole-file writes: a file that other programs read is replaced at once,
// never seen half-written, and never written through a symbolic link.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace plat {

// Writes all of data to fd, retrying short writes; false on an error.
bool writeAll(int fd, const void* data, size_t size);

// Replaces the file osPath (a path as the operating system sees it) with
// data: a new temporary file in the same folder gets the mode and the data,
// is synced, then renamed over osPath. On failure osPath is unchanged, the
// temporary file is removed and errno tells why.
bool writeFileAtomic(const std::string& osPath, const void* data, size_t size, mode_t mode);

inline bool writeFileAtomic(const std::string& osPath, const std::string& text, mode_t mode) {
    return writeFileAtomic(osPath, text.data(), text.size(), mode);
}

// As writeFileAtomic, without the sync: for the files of a root that stand
// for state that no power cycle keeps (the simulated sysfs values), changed
// often while readers keep them open. After the rename the root's change
// word is bumped, so a plat::SysfsReader takes the new file at its next read.
bool replaceFile(const std::string& osPath, const std::string& text, mode_t mode);

// Removes such a file, and tells its readers as replaceFile does.
bool removeReplacedFile(const std::string& osPath);

// Flushes the file systems: on the board all of them (sync), under a root
// only the one that holds the root (syncfs), so that a simulated chassis
// never flushes the host's other disks.
void syncFileSystems();

}  // namespace plat
