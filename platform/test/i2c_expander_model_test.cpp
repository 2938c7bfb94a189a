/*
 * Drives a model of expander chips at 0x20 and 0x21 through I2cDev and checks the effect through
 * the model's own calls, such as outputs and exchanges. SetUp makes the model anew under a
 * temporary root, so each test starts from power-on values. The model is state shared between
 * processes: the later tests fork children that write, recreate or remove it, then look at the
 * outcome in the parent.
 */
#include "platform/i2c_expander_model.h"

#include <errno.h>
#include <gmock/gmock.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/i2c.h"
#include "testsupport/temp_root.h"

namespace model = plat::expander_model;
using model::Exchange;
using ::testing::ElementsAre;

namespace {

using Pair = std::array<uint8_t, 2>;

class ExpanderModel : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(model::create());
    }

    // One write to a chip through the i2c-dev layer.
    static ssize_t write(int addr, std::vector<uint8_t> bytes) {
        plat::I2cDev dev("/dev/i2c-0");
        // -2 marks a bus that could not be opened or addressed, so the -1 some tests expect can
        // only come from the transfer.
        if (!dev.isOpen() || dev.setSlave(addr) != 0) return -2;
        return dev.write(bytes.data(), bytes.size());
    }
    // Selects a register, then reads n bytes from it.
    static std::vector<uint8_t> read(int addr, uint8_t reg, size_t n) {
        plat::I2cDev dev("/dev/i2c-0");
        std::vector<uint8_t> buf(n);
        if (!dev.isOpen() || dev.setSlave(addr) != 0 || dev.write(&reg, 1) != 1) return {};
        ssize_t r = dev.read(buf.data(), n);
        // The size tells how much arrived; a failed read gives an empty vector.
        buf.resize(r < 0 ? 0 : (size_t)r);
        return buf;
    }

    // Built before SetUp runs, and must stay above root_, which is initialised from it.
    testsupport::TempRoot tmp_{"expander"};
    const std::string root_ = tmp_.dir();
};

}  // namespace

TEST_F(ExpanderModel, RegisterPairs) {
    EXPECT_EQ(model::outputs(0x20), (Pair{0xFF, 0xFF}));  // power-on state
    EXPECT_EQ(model::directions(0x21), (Pair{0xFF, 0xFF}));
    EXPECT_EQ(write(0x20, {6, 0x0F, 0xF0}), 3);
    EXPECT_EQ(model::directions(0x20), (Pair{0x0F, 0xF0}));
    EXPECT_EQ(write(0x20, {2, 0xAA}), 2);  // one byte: port 0 only
    EXPECT_EQ(model::outputs(0x20), (Pair{0xAA, 0xFF}));
    EXPECT_EQ(write(0x20, {3, 0x55, 0x11}), 3);  // from port 1 back to port 0
    EXPECT_EQ(model::outputs(0x20), (Pair{0x11, 0x55}));
    EXPECT_EQ(write(0x20, {0, 0x00, 0x00}), 3);  // the input register is read-only
    EXPECT_EQ(model::outputs(0x21), (Pair{0xFF, 0xFF}));

    // Input pins show the outside level, output pins the output register.
    ASSERT_TRUE(model::setInputs(0x20, 0x00, 0xFF));
    // A direction bit of 1 makes an input: port 0 gives (0x00 & 0x0F) | (0x11 & 0xF0) = 0x10, port
    // 1 gives (0xFF & 0xF0) | (0x55 & 0x0F) = 0xF5.
    EXPECT_THAT(read(0x20, 0, 2), ElementsAre(0x10, 0xF5));
    // A read past the pair wraps inside it: port 1, port 0, port 1 again.
    EXPECT_THAT(read(0x20, 1, 3), ElementsAre(0xF5, 0x10, 0xF5));
    ASSERT_TRUE(model::setInputPin(0x20, 0, 0, true));
    EXPECT_THAT(read(0x20, 0, 1), ElementsAre(0x11));
    EXPECT_THAT(read(0x20, 6, 2), ElementsAre(0x0F, 0xF0));
}

TEST_F(ExpanderModel, ExchangeLog) {
    write(0x21, {2, 1, 2});
    read(0x21, 6, 2);
    // One read() leaves two entries, the write that selects the register and the read itself.
    EXPECT_THAT(model::exchanges(),
                ElementsAre(Exchange{0x21, false, 3, {2, 1, 2}}, Exchange{0x21, false, 1, {6}},
                            Exchange{0x21, true, 2, {0xFF, 0xFF}}));
    ASSERT_TRUE(model::clearExchanges());
    EXPECT_TRUE(model::exchanges().empty());
}

TEST_F(ExpanderModel, FaultsOnDemand) {
    ASSERT_TRUE(model::setShortReads(0x20, true));
    EXPECT_EQ(read(0x20, 0, 2).size(), 1u);
    ASSERT_TRUE(model::setPresent(0x21, false));
    errno = 0;
    // Selecting an absent chip's address still succeeds; the error comes with the transfer.
    EXPECT_EQ(write(0x21, {2, 0, 0}), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(write(0x22, {2, 0, 0}), -1);  // no chip there
    EXPECT_EQ(model::exchanges().back(), (Exchange{0x22, false, -1, {2, 0, 0}}));
    EXPECT_FALSE(model::outputs(0x22));
}

TEST_F(ExpanderModel, BusDeviceUnderTheRoot) {
    {
        plat::I2cDev other("/dev/i2c-7");
        EXPECT_FALSE(other.isOpen());
        EXPECT_EQ(errno, ENODEV);
    }
    ASSERT_TRUE(model::remove());
    plat::I2cDev missing("/dev/i2c-0");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(model::outputs(0x20));
}

TEST_F(ExpanderModel, SharedBetweenProcesses) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The exit status carries the result to the parent, and _exit keeps the child from running on
    // into the rest of the test.
    if (pid == 0) _exit(write(0x21, {2, 0x12, 0x34}) == 3 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(model::outputs(0x21), (Pair{0x12, 0x34}));
}

// A process keeps the model mapped; the board made anew by another process
// (boardsim restarted) or removed is seen at the next bus open.
TEST_F(ExpanderModel, ModelMadeAnewOrRemovedElsewhereIsSeenAtTheNextOpen) {
    auto inChild = [](bool (*f)()) {
        pid_t pid = fork();
        if (pid == 0) _exit(f() ? 0 : 1);
        int status = 0;
        // Without the pid > 0 check, a failed fork would make waitpid(-1) wait for any child.
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    ASSERT_EQ(write(0x20, {2, 0x12, 0x34}), 3);  // maps the model in this process
    ASSERT_TRUE(inChild(model::create));
    // Power-on values here, not 0x12 and 0x34, show that the parent has left its old mapping.
    EXPECT_EQ(model::outputs(0x20), (Pair{0xFF, 0xFF}));
    ASSERT_EQ(write(0x20, {2, 0x56, 0x78}), 3);
    EXPECT_EQ(model::outputs(0x20), (Pair{0x56, 0x78})) << "the write went to the old model";

    ASSERT_TRUE(inChild(model::remove));
    plat::I2cDev missing("/dev/i2c-0");
    EXPECT_FALSE(missing.isOpen());
    ASSERT_TRUE(model::create());
    EXPECT_EQ(write(0x20, {2, 0x9A, 0xBC}), 3);
    EXPECT_EQ(model::outputs(0x20), (Pair{0x9A, 0xBC}));
}
