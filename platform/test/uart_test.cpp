// The simulated receive path of the module serial port: what the far end
// of the pseudo-terminal writes comes back as good records, and a wait
// without data ends at its limit.
#include "platform/uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/fd.h"
#include "testsupport/temp_root.h"

namespace {

struct Pty {
    plat::Fd master, slave;
    Pty() {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_TRUE(master && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0);
        slave.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        termios tio;
        ::tcgetattr(slave.get(), &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave.get(), TCSANOW, &tio);
    }
};

TEST(Uart, SimulatedRecordsAndTimeOut) {
    testsupport::RootEnv root("/nonexistent-root");
    Pty p;
    ASSERT_TRUE(p.slave);
    EXPECT_EQ(plat::uartStart(p.slave.get()), 0);  // accepted without a request

    plat::UartRecord rec{};
    int64_t t0 = plat::monotonicMs();
    EXPECT_EQ(plat::uartReceive(p.slave.get(), 50, &rec), 0);
    EXPECT_GE(plat::monotonicMs() - t0, 50);

    const char text[] = "hello module";
    ASSERT_EQ(::write(p.master.get(), text, sizeof text), ssize_t(sizeof text));
    ASSERT_EQ(plat::uartReceive(p.slave.get(), 1000, &rec), 1);
    EXPECT_EQ(rec.status, 0);
    ASSERT_EQ(rec.length, sizeof text);
    EXPECT_EQ(std::memcmp(rec.data, text, sizeof text), 0);

    // A record never holds more than the driver's 512 bytes.
    char big[700];
    std::memset(big, 'x', sizeof big);
    ASSERT_EQ(::write(p.master.get(), big, sizeof big), ssize_t(sizeof big));
    size_t total = 0;
    while (total < sizeof big && plat::uartReceive(p.slave.get(), 1000, &rec) == 1) {
        EXPECT_LE(rec.length, plat::kUartRecordData);
        total += rec.length;
    }
    EXPECT_EQ(total, sizeof big);
    EXPECT_EQ(plat::uartReceive(-1, 0, &rec), -1);
}

}  // namespace
