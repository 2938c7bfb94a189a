#include "platform/sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/file.h"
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

// A kept reader reads the file as it is now, however it was changed, and
// the file of the root it was opened in only while that root holds.
TEST_F(SysfsGpio, KeptReaderFollowsEveryChangeOfItsFile) {
    const std::string path = "/sys/class/gpio/gpio40/value";
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "40"));
    plat::SysfsReader reader(path);
    auto text = [&] {
        char buf[16];
        const ssize_t n = reader.read(buf, sizeof buf);
        return n < 0 ? std::string("(failed)") : std::string(buf, size_t(n));
    };
    EXPECT_EQ(text(), "0\n");
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string seen;
    };
    const std::string os = root_ + path;
    const Change changes[] = {
        {"written in place", [&] { ASSERT_TRUE(plat::sysfsWrite(path.c_str(), "1\n")); }, "1\n"},
        {"replaced by a rename", [&] { ASSERT_TRUE(plat::replaceFile(os, "0\n", 0644)); }, "0\n"},
        {"removed", [&] { ASSERT_EQ(::unlink(os.c_str()), 0); }, "(failed)"},
        {"made again", [&] { std::ofstream(os) << "1\n"; }, "1\n"},
        {"emptied", [&] { std::ofstream(os, std::ios::trunc).flush(); }, ""},
        {"filled", [&] { std::ofstream(os, std::ios::trunc) << "0\n"; }, "0\n"},
    };
    for (const Change& c : changes) {
        c.make();
        EXPECT_EQ(text(), c.seen) << c.what;
    }

    testsupport::TempRoot other{"sysfs-other"};
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(text(), "(failed)") << "a file of the former root";
    ASSERT_TRUE(plat::gpioSimTreeCreate());
    ASSERT_TRUE(plat::sysfsWrite(plat::kGpioExportPath, "40"));
    EXPECT_EQ(text(), "0\n");
}
