// A temporary root for the tests of one test process: the libpinctl key
// file, an 8 KB window file, a semaphore name of this run. Everything is
// removed at the end (segment, semaphore, files).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace devtest {

// The root of this process, set up by the global environment.
const std::string& root();
std::string semName();

// The shared image and the simulated EEPROM cells (the window file).
unsigned char* image();
std::vector<uint8_t> windowBytes();
void putImage(uint32_t offset, const void* bytes, size_t n);
void clearImage();

// The log file of the root, and whether it holds a line with this text.
bool logHas(const std::string& text);

}  // namespace devtest
