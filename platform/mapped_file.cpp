/*
 * Builds a file of fixed size through a shared mapping and puts it in place by rename, and maps an
 * existing file after checking its size and leading word. Filling happens under a temporary name
 * in the same folder, so whoever opens the final name gets the previous file or the finished new
 * one.
 */
#include "platform/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/fd.h"

namespace plat {

bool makeMappedFile(const std::string& path, size_t size, mode_t mode,
                    const std::function<bool(void*)>& fill,
                    const std::function<void(int oldFd)>& replaced) {
    const std::string dir = path.substr(0, path.rfind('/'));
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    std::string tmp = path + ".XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), mode) == 0 && ::ftruncate(fd.get(), off_t(size)) == 0;
    void* p =
        ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
        ok = fill(p);
        ::munmap(p, size);
    } else {
        ok = false;
    }
    // Opened before the rename, because afterwards the name leads to the new file. With no
    // previous file this open fails and the callback still runs.
    Fd old(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        replaced(old.get());
        return true;
    }
    const int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return false;
}

void* mapCheckedFile(int fd, size_t size, int prot, uint32_t magic) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;
    // Checked before mapping, since touching pages past the end of a shorter file would raise
    // SIGBUS.
    if (size_t(st.st_size) != size || size < sizeof magic) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if (word != magic) {
        ::munmap(p, size);
        errno = EINVAL;
        return nullptr;
    }
    return p;
}

}  // namespace plat
