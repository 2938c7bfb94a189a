// MD5 of texts and files: the RFC 1321 vectors and two more, a file of
// many read blocks, a file that cannot be read.
#include "device/md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "eeprom_env.h"

namespace {

using devtest::md5;

TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Two more: a pangram, and 56 bytes, where the length no longer
        // fits the first block and the padding takes a second one.
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5(text), digest) << text;
    // Fed in pieces that straddle the 64-byte blocks, the same digest.
    Md5 m;
    const std::string text(1000, 'z');
    for (size_t at = 0; at < text.size(); at += 37)
        m.update(text.data() + at, std::min<size_t>(37, text.size() - at));
    EXPECT_EQ(m.hex(), md5(text));
}

TEST(Md5, FileOfManyReadBlocks) {
    // A million 'a': the classic long vector, far more than one read block.
    const std::string path = devtest::root() + "/md5-million";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1000000, 'a');
    EXPECT_EQ(md5OfFile(path), "7707d6ae4e027c70eea2a935c2296f21");
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    EXPECT_EQ(md5OfFile(path), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, UnreadableFileGivesNoDigest) {
    EXPECT_EQ(md5OfFile(devtest::root() + "/md5-none"), std::nullopt);
    // A directory opens but every read fails: a failure, not the empty digest.
    EXPECT_EQ(md5OfFile(devtest::root()), std::nullopt);
}

}  // namespace
