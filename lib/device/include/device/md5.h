// MD5 digests in process, for the checksum file of the password backup (the
// format of md5sum: 32 lower-case hexadecimal digits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class Md5 {
   public:
    Md5();
    void update(const void* data, size_t n);
    // The 32 hexadecimal digits; the object is spent afterwards.
    std::string hex();

   private:
    void block(const uint8_t* p);
    uint32_t h_[4];
    uint8_t buf_[64];
    uint64_t bytes_ = 0;
};

// The digest of a whole file given by its host path; nothing when it cannot
// be read.
std::optional<std::string> md5OfFile(const std::string& hostPath);
