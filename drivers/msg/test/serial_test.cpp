/*
 * Checks the AS1 serial channel against a pseudo-terminal. The first test links the slave side as
 * /dev/ttyS1 under a temporary root, sends a block and reads it from the master side. The others
 * cover a root without the device and a descriptor that is no terminal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "modmsg/channels.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "testsupport/temp_root.h"

namespace {

TEST(Serial, BlocksGoOutRawOnTheLinkUnderTheRoot) {
    testsupport::TempRoot root("modmsg-test", {"/tmp", "/dev"});
    ASSERT_TRUE(root.ok());
    plat::Fd master(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master.valid());
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    // The link has to be in place before AS1_Init, which finds its device through the root.
    ASSERT_EQ(symlink(ptsname(master.get()), root.path("/dev/ttyS1").c_str()), 0);

    ASSERT_EQ(AS1_Init(), 0);
    // Bytes that a cooked line would change (CR, NL, ^C) pass unchanged.
    const uint8_t out[] = {0x00, 0x0C, 0x0D, 0x0A, 0x03, 0xFF};
    int sent = 0;
    EXPECT_EQ(AS1_SendBlock(out, sizeof out, &sent), kMsgOk);
    EXPECT_EQ(sent, int(sizeof out));
    uint8_t in[16];
    size_t got = 0;
    // One read may return only part of the block, so reads add up until all 6 bytes are in.
    while (got < sizeof out) {
        pollfd p = {master.get(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1) << "bytes did not arrive";
        ssize_t n = read(master.get(), in + got, sizeof in - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    EXPECT_EQ(0, memcmp(in, out, sizeof out));

    // The 2 s pauses of the buffer clears run on the test clock.
    plat::FakeClock::install();
    int64_t t0 = plat::monotonicMs();
    EXPECT_EQ(AS1_ClearRxBuf(), 0);
    EXPECT_EQ(AS1_ClearTxBuf(), 0);
    EXPECT_EQ(plat::monotonicMs() - t0, 4000);
    plat::FakeClock::uninstall();
}

TEST(Serial, MissingDeviceFailsTheInitAndSendsReportTheWrite) {
    testsupport::TempRoot root("modmsg-test", {"/tmp", "/dev"});
    ASSERT_TRUE(root.ok());
    EXPECT_LT(AS1_Init(), 0);
    uint8_t b[14] = {};
    int sent = 0;
    // The result stays kMsgOk although nothing could be written; the failure shows only in sent,
    // as -1.
    EXPECT_EQ(AS1_SendBlock(b, sizeof b, &sent), kMsgOk);
    EXPECT_EQ(sent, -1);
}

TEST(Serial, LineSettingsOfANonTerminalFail) {
    testsupport::TempRoot root("modmsg-test", {"/tmp", "/dev"});
    ASSERT_TRUE(root.ok());
    // A directory gives an open descriptor on which terminal calls fail.
    plat::Fd f(open(root.dir().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(set_interface_attribs(f.get(), B57600, 0), -1);
}

}  // namespace
