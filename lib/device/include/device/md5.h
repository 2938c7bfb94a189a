// MD5 digests in process, for the checksum file of the password backup (the
// format of md5sum: 32 lower-case hexadecimal digits). The digest itself is
// libmd's.
#pragma once

#include <md5.h>

#include <cstddef>
#include <optional>
#include <string>

class Md5 {
   public:
    Md5();
    void update(const void* data, size_t n);
    // The 32 hexadecimal digits; the object is spent afterwards.
    std::string hex();

   private:
    MD5_CTX ctx_;
};

// The digest of a whole file given by its host path; nothing when it cannot
// be opened or a read fails (never the digest of part of the file).
std::optional<std::string> md5OfFile(const std::string& hostPath);
