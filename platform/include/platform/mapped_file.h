// Files that the processes of a root share through a mapping (the simulated
// expander model, the sysfs change word): each is made whole under a
// temporary name and put over the old one at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Makes the file at path (and its folder) with size bytes and mode, lets
// fill set its contents through a shared mapping (false fails the make), and
// renames it over the file at path. The old file's descriptor, opened before
// the rename (-1 when there was none), goes to replaced once the new file is
// in place, so that the processes that map the old one can be told. False
// with errno on failure; nothing is left behind then.
bool makeMappedFile(const std::string& path, size_t size, mode_t mode,
                    const std::function<bool(void*)>& fill,
                    const std::function<void(int oldFd)>& replaced);

// Maps the file of fd (prot as for mmap) when it is size bytes long and
// begins with the 32-bit word magic: null with errno otherwise. Unmapped
// with munmap.
void* mapCheckedFile(int fd, size_t size, int prot, uint32_t magic);

}  // namespace plat
