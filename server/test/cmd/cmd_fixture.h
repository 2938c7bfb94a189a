// Fixture of the command tests: the EEPROM root of the device tests, the
// stand-ins of the outside programs, a simulated eth0, a fake RTC device
// and the fake wall clock. Each command is run as the broker runs it.
#pragma once

#include <gtest/gtest.h>
#include <linux/rtc.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/fd.h"

namespace cmdtest {

// The root's RTC device: answers RTC_RD_TIME with its time and keeps what
// RTC_SET_TIME sets; refuses both while failing is set.
class FakeRtc {
   public:
    explicit FakeRtc(const rtc_time& t);
    ~FakeRtc();
    rtc_time time() const { return time_; }
    int sets() const { return sets_; }
    bool failing = false;

   private:
    void serve();
    std::string path_;
    rtc_time time_;
    int sets_ = 0;
    plat::Fd listen_;
    std::thread thread_;
};

std::string host(const std::string& boardPath);
void put(const std::string& boardPath, const std::string& text);
std::string read(const std::string& boardPath);
size_t count(const std::string& text, const std::string& word);
// The stored bytes of a SysInfo field as the EEPROM cells hold them.
std::string cells(size_t offset, size_t length);
// A text field of the cells up to its first zero byte.
std::string storedText(size_t offset, size_t width);

class CmdTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the command as the broker does (label, value); the reply text.
    std::string run(const char* label, const char* value, int* rc = nullptr);
    std::string journal();
    // The database-change notices sent since the last call (the test's own
    // notice queue, removed at the end).
    int notices();
    int noticeQueue = -1;
};

}  // namespace cmdtest
