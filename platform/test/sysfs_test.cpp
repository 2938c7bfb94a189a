#include "platform/sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/root.h"
#include "testsupport/temp_root.h"

namespace {

class SysfsGpio : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(plat::gpioSimTreeCreate());
    }
    std::string file(const std::string& path) {
        std::ifstream f(root_ + path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    testsupport::TempRoot tmp_{"sysfs"};
    const std::string root_ = tmp_.dir();
};

}  // namespace

TEST_F(SysfsGpio, ExportCreatesTheLineFiles) {
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "17"));
    EXPECT_EQ(file("/sys/class/gpio/gpio17/direction"), "in\n");
    EXPECT_EQ(file("/sys/class/gpio/gpio17/value"), "0\n");

    // Writes replace the whole text; a second export keeps the line's state.
    ASSERT_TRUE(plat::sysfsWrite("/sys/class/gpio/gpio17/direction", "out"));
    ASSERT_TRUE(plat::sysfsWrite("/sys/class/gpio/gpio17/value", "1"));
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "17"));
    EXPECT_EQ(file("/sys/class/gpio/gpio17/direction"), "out");
    char c = 0;
    EXPECT_EQ(plat::sysfsRead("/sys/class/gpio/gpio17/value", &c, 1), 1);
    EXPECT_EQ(c, '1');

    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "x"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sys/class/gpio/gpio0"));
}

TEST_F(SysfsGpio, MissingFiles) {
    EXPECT_FALSE(plat::sysfsWrite("/sys/class/gpio/gpio3/value", "1"));
    char c;
    EXPECT_EQ(plat::sysfsRead("/sys/class/gpio/gpio3/value", &c, 1), -1);
    unsetenv("ZELV_ROOT");
    plat::rootReload();
    EXPECT_FALSE(plat::gpioSimTreeCreate());  // never the host's sysfs
}
