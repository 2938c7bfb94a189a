// A temporary root for the tests of one test process: the libpinctl key
// file, an 8 KB window file, a semaphore name of this run. Everything is
// removed at the end (segment, semaphore, files).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace devtest {

// The root of this process, set up by the global environment.
const std::string& root();
std::string semName();
// Removes the root, its segment and semaphore: for a test's child process
// that ends without the test program's tear-down.
void removeRoot();
// Registers the environment now if it is not yet: for the environment of
// another test support that sets up on this root and so must come after it.
void registerEnvironment();

// The shared image and the simulated EEPROM cells (the window file).
unsigned char* image();
std::vector<uint8_t> windowBytes();
void putImage(uint32_t offset, const void* bytes, size_t n);
void clearImage();
// Puts a used row of the user table with this name and permission word.
void putUser(int row, const std::string& name, uint32_t perm);

// Files of the root by board path: its host path, the whole text ("" when
// it cannot be read), and a write of the whole text (parents made).
std::string host(const std::string& boardPath);
std::string read(const std::string& boardPath);
void put(const std::string& boardPath, const std::string& text, mode_t mode = 0644);
// The MD5 sum of a text as lower-case hex.
std::string md5(const std::string& text);

// The log file of the root, and whether it holds a line with this text.
bool logHas(const std::string& text);

}  // namespace devtest
