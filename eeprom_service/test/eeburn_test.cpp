// The EEPROM driver's user-space build on the chip model: bus sequence,
// poll counts, refused requests, copy faults, locking and loading.
#include "eeburn/eeburn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "eechip.h"
#include "kservice.h"

namespace {

// Loads the driver over a simulated chip for each test, sends requests through the ioctl entry,
// and judges them by the chip's log and counters, the memory behind it and the request written
// back. The window is attached before the module loads, because loading claims and maps it. A
// request changes the caller's data: the buffer receives the bytes read back and the length
// becomes the number of sleeps spent polling, so tests keep a copy of what they sent. Teardown
// unloads just when a device is registered, as one test ends with the module out.
class EeburnTest : public ::testing::Test {
   protected:
    void SetUp() override {
        mem.assign(EEBURN_WINDOW_SIZE, 0xFF);
        eechip_init(&chip, mem.data());
        chip.log_on = 1;
        bus = eechip_bus(&chip);
        kservice_set_faults(0);
        kservice_fail_copy_after(-1);
        kservice_attach_window(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE, &bus);
        ASSERT_EQ(kservice_module_init(), 0);
    }
    void TearDown() override {
        kservice_fail_copy_after(-1);
        if (kservice_device_registered()) kservice_module_exit();
    }

    long request(EepromIoReq& r, unsigned cmd = EEBURN_IOC_PAGE_WRITE) {
        return kservice_ioctl(cmd, reinterpret_cast<unsigned long>(&r));
    }
    static EepromIoReq req(uint8_t* data, uint32_t offset, uint32_t length, uint32_t write = 1) {
        return EepromIoReq{reinterpret_cast<uintptr_t>(data), offset, length, write, 0};
    }

    std::vector<uint8_t> mem;
    eechip chip;
    kservice_bus bus;
};

// The step of 7 is odd, so values repeat only after 256 bytes and a shifted or swapped byte shows.
// Seed 0x11 gives 0x11, 0x18, 0x1F.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(seed + 7 * i);
    return v;
}

TEST_F(EeburnTest, FullPageWriteIsOneSequencePolledOnTheLastByte) {
    auto data = pattern(64, 0x11);
    auto sent = data;
    EepromIoReq r = req(data.data(), 0x640, 64);
    ASSERT_EQ(request(r), 0);

    // irq off, unlock, 64 stores, irq on, two poll reads, 64 read-back reads
    ASSERT_EQ(chip.nlog, 1u + 3 + 64 + 1 + 2 + 64);
    // Positions in the log: 0 is interrupts off, 1 to 3 the unlock, 4 to 67 the data, 68
    // interrupts on, 69 and 70 the poll, 71 to 134 the read-back.
    const eechip_op* op = chip.log;
    EXPECT_EQ(op[0].kind, EE_IRQ_OFF);
    const uint32_t unlockAt[] = {0x1555, 0x0AAA, 0x1555};
    const uint8_t unlockVal[] = {0xAA, 0x55, 0xA0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(op[1 + i].kind, EE_WRITE);
        EXPECT_EQ(op[1 + i].offset, unlockAt[i]);
        EXPECT_EQ(op[1 + i].value, unlockVal[i]);
    }
    for (uint32_t i = 0; i < 64; i++) {
        EXPECT_EQ(op[4 + i].kind, EE_WRITE);
        EXPECT_EQ(op[4 + i].offset, 0x640 + i);
        EXPECT_EQ(op[4 + i].value, sent[i]);
    }
    EXPECT_EQ(op[68].kind, EE_IRQ_ON);
    EXPECT_EQ(op[69].kind, EE_READ);
    // The last byte of the page: 0x640 + 63 = 0x67F.
    EXPECT_EQ(op[69].offset, 0x67Fu);
    EXPECT_EQ(op[70].offset, 0x67Fu);
    EXPECT_EQ(chip.unlocks, 1u);
    EXPECT_EQ(chip.stray_stores, 0u);

    EXPECT_EQ(r.length, 0u);  // done before the first sleep
    EXPECT_EQ(r.offset, 0x640u);
    EXPECT_EQ(r.write, 1u);
    EXPECT_EQ(r.buffer, reinterpret_cast<uintptr_t>(data.data()));
    EXPECT_EQ(0, std::memcmp(mem.data() + 0x640, sent.data(), 64));
    EXPECT_EQ(data, sent);
}

TEST_F(EeburnTest, ReturnsTheBytesReadBackNotTheBytesSent) {
    // Offset 0x105 is index 5 of a request at 0x100: 0x63 is sent and 0x62 must come back.
    chip.corrupt_offset = 0x105;
    chip.corrupt_xor = 0x01;
    auto data = pattern(8, 0x40);
    auto sent = data;
    EepromIoReq r = req(data.data(), 0x100, 8);
    ASSERT_EQ(request(r), 0);
    EXPECT_EQ(data[5], sent[5] ^ 0x01);
    // With the one altered byte put back, the comparison proves that the other seven came back
    // unchanged.
    data[5] = sent[5];
    EXPECT_EQ(data, sent);
}

TEST_F(EeburnTest, PollCountFollowsTheWriteCycle) {
    struct Case {
        int busySleeps;
        uint32_t count;
        unsigned sleeps;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {9, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busySleeps);
        // Starting the chip afresh makes the counters and log cover one request. It is done in
        // place because the attached bus still points at this chip, and logging must be switched
        // on again.
        eechip_init(&chip, mem.data());
        chip.log_on = 1;
        chip.busy_sleeps = c.busySleeps;
        uint8_t b = 0x5A;
        EepromIoReq r = req(&b, 0x200, 1);
        EXPECT_EQ(request(r), 0);
        EXPECT_EQ(r.length, c.count);
        EXPECT_EQ(chip.sleeps, c.sleeps);
        // every poll read is of the last written byte
        for (size_t i = 0; i + 1 < chip.nlog; i++) {
            if (chip.log[i].kind == EE_READ) {
                EXPECT_EQ(chip.log[i].offset, 0x200u);
            }
        }
        // reads: two per look, looks = sleeps + 1 except after the fourth sleep
        unsigned looks = c.sleeps < 4 ? c.sleeps + 1 : 4;
        // The extra read is the read-back of the single byte. Two sleeps give three looks and 7
        // reads; four sleeps give four looks and 9 reads.
        EXPECT_EQ(chip.reads, 2 * looks + 1);
        // Busy for 4 or for 9 sleeps, the call returns 0 with a count of 4; the byte read back is
        // what tells a finished write from an unfinished one.
        if (c.busySleeps > 4) {
            EXPECT_NE(b, 0x5A);  // still busy: status read back
        }
    }
}

TEST_F(EeburnTest, RefusedRequestsTouchNothing) {
    // Pages are 64 bytes: 0x13C + 8 ends at 0x144, past the boundary at 0x140. In the last row the
    // 32-bit sum 0xFFFFFFFF + 2 wraps to 1, which a plain check of the end against the window size
    // would accept.
    struct Case {
        const char* what;
        unsigned cmd;
        uint32_t offset, length;
    } cases[] = {
        {"other request number", 1, 0x100, 4},
        {"zero length", 0, 0x100, 0},
        {"65 bytes", 0, 0x100, 65},
        {"crosses a page", 0, 0x13C, 8},
        {"64 bytes not at a page start", 0, 0x101, 64},
        {"past the window", 0, 8190, 4},
        {"offset at the window end", 0, 8192, 1},
        {"offset wraps", 0, 0xFFFFFFFF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eighty bytes leave room for the 65-byte row, so a length wrongly accepted would not run
        // off the buffer.
        std::vector<uint8_t> data(80, 0x33);
        EepromIoReq r = req(data.data(), c.offset, c.length);
        EepromIoReq before = r;
        EXPECT_EQ(request(r, c.cmd), -EINVAL);
        EXPECT_EQ(chip.nlog, 0u);
        EXPECT_EQ(0, std::memcmp(&r, &before, sizeof r));
        EXPECT_EQ(data, std::vector<uint8_t>(80, 0x33));
    }
    EXPECT_EQ(mem, std::vector<uint8_t>(EEBURN_WINDOW_SIZE, 0xFF));
}

TEST_F(EeburnTest, WriteZeroTouchesNothingAndEchoesTheLength) {
    auto data = pattern(10, 1);
    auto sent = data;
    EepromIoReq r = req(data.data(), 0x300, 10, 0);
    ASSERT_EQ(request(r), 0);
    // This 10 is the length as sent, not a count of sleeps.
    EXPECT_EQ(r.length, 10u);
    EXPECT_EQ(data, sent);
    EXPECT_EQ(chip.nlog, 0u);
}

TEST_F(EeburnTest, FailedCopiesGiveEfaultAndReleaseTheLock) {
    // The null buffer makes the data copy fail, and the empty log shows that data is fetched
    // before the chip is touched.
    EepromIoReq r = req(nullptr, 0x300, 4);
    EXPECT_EQ(request(r), -EFAULT);
    EXPECT_EQ(chip.nlog, 0u);

    uint8_t data[4] = {1, 2, 3, 4};
    // The budgets fail each copy in turn: request and data on the way in, then the two on the way
    // out. With 2 or 3 the chip has already been written when -EFAULT comes back.
    for (int okCopies : {0, 1, 2, 3}) {
        SCOPED_TRACE(okCopies);
        kservice_fail_copy_after(okCopies);
        r = req(data, 0x300, 4);
        EXPECT_EQ(request(r), -EFAULT);
    }
    kservice_fail_copy_after(-1);
    // The driver is still usable: its lock was given back each time.
    r = req(data, 0x340, 4);
    // The failing rounds used another page, so the 4 at 0x343 can come from this request alone.
    EXPECT_EQ(request(r), 0);
    EXPECT_EQ(mem[0x343], 4);
}

// Splits the bus log into requests and checks that none interleaves with
// another: each starts with its own unlock and stays on its own page.
TEST_F(EeburnTest, ConcurrentRequestsNeverInterleave) {
    // The driver's sleeps take real time here (a short stand-in for the
    // 4 ms write cycle), which gives a broken lock its chance.
    kservice_bus yielding = bus;
    // The lambda captures nothing, so that it converts to a C function pointer, and finds the chip
    // through ctx. It passes the sleep on because the chip counts its busy time in sleeps.
    yielding.delay = [](void* ctx, unsigned long lo, unsigned long hi) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        eechip_bus(static_cast<eechip*>(ctx)).delay(ctx, lo, hi);
    };
    // The bus is copied when attached, so the new callback needs a fresh attach. The module goes
    // out first because a region still claimed would make the second load fail.
    kservice_module_exit();
    kservice_attach_window(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE, &yielding);
    ASSERT_EQ(kservice_module_init(), 0);
    chip.busy_sleeps = 2;

    constexpr int kPerThread = 12;
    auto writer = [this](uint32_t base, uint8_t seed) {
        for (int i = 0; i < kPerThread; i++) {
            auto data = pattern(16, static_cast<uint8_t>(seed + i));
            // Each request has its own page: one thread covers 0x000 to 0x2C0, the other 0x1000 to
            // 0x12C0. A page number in the log therefore identifies one request.
            EepromIoReq r = req(data.data(), base + 64 * i, 16);
            EXPECT_EQ(request(r), 0);
            EXPECT_EQ(r.length, 2u);
        }
    };
    std::thread a(writer, 0x000, 0x10), b(writer, 0x1000, 0x80);
    a.join();
    b.join();

    EXPECT_EQ(chip.unlocks, 2u * kPerThread);
    EXPECT_EQ(chip.stray_stores, 0u);
    size_t i = 0, requests = 0;
    while (i < chip.nlog) {
        ASSERT_EQ(chip.log[i].kind, EE_IRQ_OFF) << "at " << i;
        ASSERT_EQ(chip.log[i + 1].value, 0xAA);
        // Entry 4 is the first data store, after interrupts off and three unlock stores. Clearing
        // the low six bits gives its page, so 0x104F becomes 0x1040.
        uint32_t page = chip.log[i + 4].offset & ~63u;
        i += 4;
        while (chip.log[i].kind == EE_WRITE) {
            ASSERT_EQ(chip.log[i].offset & ~63u, page);
            i++;
        }
        ASSERT_EQ(chip.log[i].kind, EE_IRQ_ON);
        i++;
        // Up to the next interrupts-off entry just this request's polling and read-back may
        // appear; a store, or a read on another page, would belong to the other thread.
        while (i < chip.nlog && chip.log[i].kind != EE_IRQ_OFF) {
            ASSERT_NE(chip.log[i].kind, EE_WRITE);
            if (chip.log[i].kind == EE_READ) {
                ASSERT_EQ(chip.log[i].offset & ~63u, page);
            }
            i++;
        }
        requests++;
    }
    EXPECT_EQ(requests, 2u * kPerThread);
    for (int k = 0; k < kPerThread; k++) {
        EXPECT_EQ(0, std::memcmp(mem.data() + 64 * k, pattern(16, 0x10 + k).data(), 16));
        EXPECT_EQ(0, std::memcmp(mem.data() + 0x1000 + 64 * k, pattern(16, 0x80 + k).data(), 16));
    }
}

TEST_F(EeburnTest, LoadFailuresUndoWhatWasDone) {
    // The fixture has already loaded the module, and it must be out before loading can be tried
    // again.
    kservice_module_exit();
    EXPECT_FALSE(kservice_region_claimed());
    struct Case {
        int fault;
        const char* log;
    } cases[] = {
        {KS_FAULT_REGION, "eeprom_init: error obtaning EEPROM resource\n"},
        {KS_FAULT_IOREMAP, "eeprom_init: Unable to map mem space to driver\n"},
        {KS_FAULT_REGISTER, "eeprom_init: cannot register\n"},
    };
    // Each fault strikes one step later, so there is more to undo each time: nothing, then the
    // region, then the mapping and the region.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        kservice_set_faults(c.fault);
        // All three failures return -ENOMEM, even where misc_register itself gives -EBUSY, so the
        // log line is what tells them apart.
        EXPECT_EQ(kservice_module_init(), -ENOMEM);
        EXPECT_STREQ(kservice_last_log(), c.log);
        EXPECT_FALSE(kservice_region_claimed());
        EXPECT_FALSE(kservice_window_mapped());
        EXPECT_FALSE(kservice_device_registered());
    }
    kservice_set_faults(0);
    uint8_t b = 1;
    EepromIoReq r = req(&b, 0, 1);
    // The module stays unloaded although the faults are cleared, so this answer comes from
    // kservice_ioctl and not from the driver.
    EXPECT_EQ(request(r), -ENODEV);
}

}  // namespace
