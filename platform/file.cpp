/*
 * Replaces files by writing a temporary file beside the target and renaming it, so a reader finds
 * the old content or the new, never a part. One public form syncs the data before the rename; the
 * other skips that and instead bumps the sysfs change count, as removal does.
 */
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"
#include "platform/root.h"
#include "platform/sysfs_changes.h"

namespace plat {

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the data; the loop goes on from there.
        p += w;
        size -= size_t(w);
    }
    return true;
}

namespace {

bool replace(const std::string& osPath, const void* data, size_t size, mode_t mode, bool sync) {
    // mkostemp makes a fresh file (O_EXCL), so no link is followed.
    std::string tmp = osPath + ".XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd) return false;
    // The mode is set explicitly because mkostemp creates the file for its owner only.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), data, size) &&
              (!sync || ::fsync(fd.get()) == 0);
    // release gives up ownership, so the descriptor is closed once and its result can be checked.
    ok = ::close(fd.release()) == 0 && ok;
    // rename replaces a link at osPath itself rather than its target.
    if (ok) ok = ::rename(tmp.c_str(), osPath.c_str()) == 0;
    if (!ok) {
        // unlink may overwrite errno, and the caller needs the first failure.
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
    }
    return ok;
}

}  // namespace

bool writeFileAtomic(const std::string& osPath, const void* data, size_t size, mode_t mode) {
    return replace(osPath, data, size, mode, true);
}

bool replaceFile(const std::string& osPath, const std::string& text, mode_t mode) {
    if (!replace(osPath, text.data(), text.size(), mode, false)) return false;
    sysfs_changes::bump();
    return true;
}

bool removeReplacedFile(const std::string& osPath) {
    if (::unlink(osPath.c_str()) != 0) return false;
    sysfs_changes::bump();
    return true;
}

void syncFileSystems() {
    const char* root = rootDir();
    if (!root) {
        ::sync();
        return;
    }
    Fd fd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncs only the file system that holds the root.
    if (fd) ::syncfs(fd.get());
}

}  // namespace plat
