/*
 * Checks the pin calls that serve both kinds of line: expander pins, which go through the shadows
 * to the simulated chips, and SoC lines, which are files below /sys/class/gpio in the program's
 * root. The tests read those files back to see what a call wrote. The last test puts a pipe in
 * place of one file, because the order of two writes cannot be seen afterwards.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pinctl_fixture.h"
#include "platform/i2c_expander_model.h"
#include "platform/sysfs.h"

using namespace pinctl_test;
namespace model = plat::expander_model;
using ::testing::ElementsAre;

namespace {

std::string linePath(int gpio, const char* file) {
    return programRoot() + "/sys/class/gpio/gpio" + std::to_string(gpio) + "/" + file;
}

// A file that cannot be opened gives an empty string, so a comparison with an expected content
// fails.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Builds the GPIO tree anew on top of the base set-up. The root is shared by the whole program, so
// levels, directions and exports of an earlier test would otherwise remain.
class GpioTest : public PinctlTest {
   protected:
    void SetUp() override {
        PinctlTest::SetUp();
        std::filesystem::remove_all(programRoot() + "/sys/class/gpio");
        ASSERT_TRUE(plat::gpioSimTreeCreate());
    }
};

}  // namespace

TEST_F(GpioTest, InitSetsTheBoardPinTable) {
    ASSERT_EQ(gpioInit(), 0);
    const pinctl::PinStateArea& p = seg()->pins;
    // Zero bits are outputs: 0x9F leaves bits 5 and 6 of port 2, and 0x77 leaves bits 3 and 7 of
    // port 3. In the output bytes below, 0x77 drives those last two low, while the two on port 2
    // start high.
    EXPECT_THAT(p.dir, ElementsAre(0xFF, 0xFF, 0x9F, 0x77));
    EXPECT_THAT(p.out, ElementsAre(0xFF, 0xFF, 0xFF, 0x77));
    // Shadows to both chips, outputs first.
    using model::Exchange;
    EXPECT_THAT(model::exchanges(), ElementsAre(Exchange{0x20, false, 3, {2, 0xFF, 0xFF}},
                                                Exchange{0x21, false, 3, {2, 0xFF, 0x77}},
                                                Exchange{0x20, false, 3, {6, 0xFF, 0xFF}},
                                                Exchange{0x21, false, 3, {6, 0x9F, 0x77}}));
    for (int gpio : {228, 229, 232, 233, 234, 235}) {
        SCOPED_TRACE(gpio);
        EXPECT_EQ(readFile(linePath(gpio, "value")), "1");
        EXPECT_EQ(readFile(linePath(gpio, "direction")), "out");
    }
    for (int gpio : {230, 231, 204, 205}) {
        SCOPED_TRACE(gpio);
        EXPECT_EQ(readFile(linePath(gpio, "direction")), "in");
    }
    // The simulated file keeps just the last number written, so 205 is the line exported last.
    EXPECT_EQ(readFile(programRoot() + "/sys/class/gpio/export"), "205");
}

TEST_F(GpioTest, PinCodeChoosesExpanderOrSocLine) {
    ASSERT_EQ(export_gpio_pin(228), 0);
    // The result depends on the kind of line: setting a SoC line gives 1, setting an expander pin
    // gives 0.
    EXPECT_EQ(set_gpio(228), 1);
    EXPECT_EQ(readFile(linePath(228, "value")), "1");
    EXPECT_EQ(get_gpio(228), 1);
    EXPECT_EQ(clr_gpio(228), 0);
    EXPECT_EQ(readFile(linePath(228, "value")), "0");
    EXPECT_EQ(get_gpio(228), 0);

    EXPECT_EQ(set_gpio(0x1105), 0);
    EXPECT_EQ(seg()->pins.out[2], 0x20);
    EXPECT_EQ(model::outputs(0x21), (std::array<uint8_t, 2>{0x20, 0x00}));
    EXPECT_EQ(clr_gpio(0x1105), 0);
    EXPECT_EQ(seg()->pins.out[2], 0x00);
}

TEST_F(GpioTest, ExpanderReadRefreshesBothChipsFirst) {
    model::setInputPin(0x21, 1, 6, false);
    // A stale high level: without a fresh read the call would return 1 instead of the 0 set in the
    // model.
    seg()->pins.in[3] = 0xFF;
    EXPECT_EQ(get_gpio(0x1116), 0);
    int reads = 0;
    for (const model::Exchange& e : model::exchanges()) reads += e.read;
    EXPECT_EQ(reads, 2);
    // This shadow was zeroed at set-up, so 0xFF shows that the chip not asked for was refreshed
    // too.
    EXPECT_EQ(seg()->pins.in[0], 0xFF);
}

TEST_F(GpioTest, MissingSysfsFiles) {
    // Lines never exported: set and clear report success, reads give 0.
    EXPECT_EQ(set_gpio(300), 1);
    EXPECT_EQ(clr_gpio(300), 0);
    EXPECT_EQ(get_gpio(300), 0);
    EXPECT_EQ(set_gpio_pin_direction(300, "out"), -1);
    // Exporting again is fine; without the export file it fails.
    EXPECT_EQ(export_gpio_pin(229), 0);
    EXPECT_EQ(export_gpio_pin(229), 0);
    ASSERT_EQ(unlink((programRoot() + "/sys/class/gpio/export").c_str()), 0);
    EXPECT_EQ(export_gpio_pin(230), -1);
    EXPECT_EQ(configure_gpio_pin(230, "in", 0), -1);
}

// An output line gets its level before it becomes an output: when "out"
// arrives at the direction file (a pipe here) the value file already holds
// the level.
TEST_F(GpioTest, OutputLevelIsSetBeforeTheDirection) {
    const std::string dir = programRoot() + "/sys/class/gpio/gpio229";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/value") << "0";
    std::filesystem::remove(dir + "/direction");  // an earlier test's file
    // Opening a pipe for reading blocks until a writer opens it, so the reader wakes just as the
    // direction is being written and can sample the value file at that moment.
    ASSERT_EQ(mkfifo((dir + "/direction").c_str(), 0644), 0);
    std::string written, valueThen;
    std::thread reader([&] {
        int fd = open((dir + "/direction").c_str(), O_RDONLY);
        char buf[16];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            if (written.empty()) valueThen = readFile(dir + "/value");
            written.append(buf, (size_t)n);
        }
        close(fd);
    });
    EXPECT_EQ(configure_gpio_pin(229, "out", 0x101), 0);
    // Lets the reader go should the direction never have been opened.
    int w = open((dir + "/direction").c_str(), O_WRONLY | O_NONBLOCK);
    // With no reader waiting, the non-blocking open fails and there is nothing to close. Otherwise
    // this close gives the reader its end of file, and the join can return.
    if (w >= 0) close(w);
    reader.join();
    // A pipe left behind would block the later tests that set a direction.
    std::filesystem::remove(dir + "/direction");
    EXPECT_EQ(written, "out");
    EXPECT_EQ(valueThen, "1");
}
