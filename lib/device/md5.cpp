// MD5 of texts and files through libmd, printed as md5sum prints it.
#include "device/md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fd.h"

// MD5Init sets the starting state, so a new object can take update calls at once.
Md5::Md5() {
    MD5Init(&ctx_);
}

void Md5::update(const void* data, size_t n) {
    MD5Update(&ctx_, static_cast<const uint8_t*>(data), n);
}

// MD5Final closes the context: call this once, after the last update.
std::string Md5::hex() {
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &ctx_);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * MD5_DIGEST_LENGTH);
    for (uint8_t byte : digest) {
        // High half first: 0x3a gives "3" then "a", so 16 bytes become 32 characters.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// An empty file still gives a digest; only a failed open or read gives nullopt.
std::optional<std::string> md5OfFile(const std::string& hostPath) {
    plat::Fd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    Md5 md5;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A signal may interrupt the read before any byte arrives; nothing is lost, so it is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        md5.update(buf, size_t(n));
    }
    return md5.hex();
}
