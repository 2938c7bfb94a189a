// EEPROM records: page chunks through the simulated driver, refused
// ranges, failed writes and the "/eepromsem" wait rules.
#include <eechip.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/eeprom.h"
#include "eeprom_env.h"
#include "platform/clock.h"
#include "platform/eeburn.h"

namespace {

using devtest::image;
using devtest::windowBytes;

EepromReq makeReq(uint32_t offset, uint32_t length, uint8_t seed) {
    EepromReq r{};
    r.offset = offset;
    r.length = length;
    for (uint32_t i = 0; i < length; i++) r.data[i] = uint8_t(seed + 3 * i);
    return r;
}

// The chip behind the simulated device, with its bus log cleared.
eechip* freshChip() {
    EepromReq warm = makeReq(8000, 1, 0);
    EXPECT_EQ(write_eeprom(&warm), 0);  // loads the in-process driver
    eechip* chip = plat::eeburnSimChip();
    EXPECT_NE(chip, nullptr);
    chip->busy_sleeps = 0;
    chip->corrupt_offset = -1;
    chip->unlocks = chip->data_stores = 0;
    chip->log_on = 1;
    eechip_clear_log(chip);
    return chip;
}

// Start offset and length of each page write in the bus log.
std::vector<std::pair<uint32_t, uint32_t>> chunks(const eechip* chip) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i < chip->nlog; i++) {
        if (chip->log[i].kind != EE_IRQ_OFF) continue;
        size_t j = i + 4, n = 0;
        uint32_t start = chip->log[j].offset;
        while (j < chip->nlog && chip->log[j].kind == EE_WRITE) j++, n++;
        out.emplace_back(start, uint32_t(n));
    }
    return out;
}

double secondsOf(auto&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(EepromRecords, WritesArePageChunksAndReachDeviceAndImage) {
    struct Case {
        uint32_t offset, length;
        std::vector<std::pair<uint32_t, uint32_t>> chunks;
    } cases[] = {
        {1568, 50, {{1568, 32}, {1600, 18}}},
        {1600, 64, {{1600, 64}}},
        {1, 64, {{1, 63}, {64, 1}}},
        {8190, 2, {{8190, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        eechip* chip = freshChip();
        EepromReq r = makeReq(c.offset, c.length, uint8_t(c.offset));
        EepromReq sent = r;
        ASSERT_EQ(dsSetEeprom(0, &r), 0);
        EXPECT_EQ(chunks(chip), c.chunks);
        EXPECT_EQ(r.offset, sent.offset);
        EXPECT_EQ(0, std::memcmp(r.data, sent.data, c.length));
        auto cells = windowBytes();
        EXPECT_EQ(0, std::memcmp(cells.data() + c.offset, sent.data, c.length));
        EXPECT_EQ(0, std::memcmp(image() + c.offset, sent.data, c.length));
    }
}

TEST(EepromRecords, HandleIsTheBaseOfReadsAndWrites) {
    EXPECT_EQ(rtcInit(), kSysDbBase);
    EXPECT_EQ(rtcClose(kSysDbBase), 0);
    EXPECT_EQ(rtcClose(-1), -1);
    EXPECT_TRUE(devtest::logHas("RTC FD fault"));

    EepromReq w = makeReq(20, 10, 0x61);
    ASSERT_EQ(dsSetEeprom(kSysDbBase, &w), 0);
    EXPECT_EQ(image()[kSysDbBase + 20], 0x61);
    EepromReq r{};
    r.offset = 20;
    r.length = 10;
    ASSERT_EQ(dsGetEeprom(kSysDbBase, &r), 0);
    EXPECT_EQ(0, std::memcmp(r.data, w.data, 10));
    EXPECT_EQ(dsSetBootloaderInfo(-1, &w), -1);
    EXPECT_EQ(dsSetBootloaderInfo(kSysDbBase, &w), 0);
}

TEST(EepromRecords, RequestsOutsideTheImageAreRefused) {
    struct Case {
        int handle;
        uint32_t offset, length;
    } cases[] = {
        {0, 0, 65}, {kSysDbBase, 8192 - kSysDbBase - 4, 5}, {0, 8192, 1},
        {-1, 0, 4}, {kSysDbBase, 0xFFFFFFF0u, 32},
    };
    auto before = windowBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EepromReq r = makeReq(c.offset, c.length > 64 ? 64 : c.length, 1);
        r.length = c.length;
        EXPECT_EQ(dsGetEeprom(c.handle, &r), -1);
        EXPECT_EQ(dsSetEeprom(c.handle, &r), -1);
    }
    EXPECT_EQ(dsGetEeprom(0, nullptr), -1);
    EXPECT_EQ(windowBytes(), before);
    EXPECT_TRUE(devtest::logHas("dsSetEeprom: request outside the EEPROM"));
    // The last byte of the image is still reachable.
    EepromReq last = makeReq(8191, 1, 9);
    EXPECT_EQ(dsGetEeprom(0, &last), 0);
}

TEST(EepromRecords, ZeroLengthWriteDoesNothing) {
    eechip* chip = freshChip();
    EepromReq r = makeReq(100, 0, 0);
    EXPECT_EQ(dsSetEeprom(0, &r), 0);
    EXPECT_EQ(chip->nlog, 0u);
}

// A write the device does not take ends the writer; the lock is free
// afterwards and the image holds what the device holds.
TEST(EepromRecords, FailedWriteEndsTheProcessWithLockFreeAndImageTrue) {
    struct Case {
        int busySleeps;
        int corrupt;
    } cases[] = {{0, 1700}, {9, -1}};  // a bad cell; a write cycle that never ends
    for (const Case& c : cases) {
        // Earlier tests of this process may have written these cells: the
        // two pages the write touches start out zero on device and image.
        for (uint32_t offset : {1664u, 1728u}) {
            EepromReq zero{};
            zero.offset = offset;
            zero.length = sizeof zero.data;
            ASSERT_EQ(write_eeprom(&zero), 0);
            devtest::putImage(offset, zero.data, sizeof zero.data);
        }
        freshChip();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            eechip* chip = plat::eeburnSimChip();
            chip->busy_sleeps = c.busySleeps;
            chip->corrupt_offset = c.corrupt;
            chip->corrupt_xor = 0x10;
            EepromReq r = makeReq(1690, 40, 0x20);  // two chunks, the first fails
            dsSetEeprom(0, &r);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(devtest::logHas("eeprom write error"));
        auto cells = windowBytes();
        if (c.corrupt >= 0) {
            EXPECT_EQ(cells[1700], image()[1700]);
            EXPECT_EQ(0, std::memcmp(cells.data() + 1664, image() + 1664, 128));
        }
        // The chunk after the failed one was never sent.
        EXPECT_EQ(cells[1728], 0);
        EXPECT_EQ(cells[1729], 0);
        EepromReq probe = makeReq(0, 4, 0);
        double s = secondsOf([&] { EXPECT_EQ(dsGetEeprom(0, &probe), 0); });
        EXPECT_LT(s, 0.5);
    }
}

// Holds the named semaphore like another process would.
struct RawSem {
    sem_t* s = sem_open(devtest::semName().c_str(), O_CREAT, 0666, 1);
    ~RawSem() { sem_close(s); }
    int value() {
        int v = -1;
        sem_getvalue(s, &v);
        return v;
    }
};

TEST(EepromLock, DeadHolderDelaysByTheWaitTimeOnce) {
    EepromReq r = makeReq(0, 8, 0);
    ASSERT_EQ(dsGetEeprom(0, &r), 0);  // the semaphore exists
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RawSem sem;
        sem_wait(sem.s);
        _exit(0);  // dies holding it
    }
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    RawSem sem;
    ASSERT_EQ(sem.value(), 0);

    double first = secondsOf([&] { EXPECT_EQ(dsGetEeprom(0, &r), 0); });
    EXPECT_GE(first, 0.85);
    EXPECT_LT(first, 1.8);
    EXPECT_TRUE(devtest::logHas("Broken eeprom read semaphore"));
    EXPECT_EQ(sem.value(), 1);
    double next = secondsOf([&] { EXPECT_EQ(dsGetEeprom(0, &r), 0); });
    EXPECT_LT(next, 0.5);
}

// A lock that cannot be had at all is a failure the process cannot go on
// from: it ends at once, with no half-done read.
TEST(EepromLock, SemaphoreThatCannotBeOpenedEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            eepromSemNameForTest("/no/such/semaphore");
            EepromReq r = makeReq(0, 8, 0);
            dsGetEeprom(0, &r);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST(EepromLock, CountNeverClimbsAboveOne) {
    RawSem sem;
    EepromReq r = makeReq(0, 8, 0);
    ASSERT_EQ(sem_wait(sem.s), 0);     // a slow holder
    EXPECT_EQ(dsGetEeprom(0, &r), 0);  // times out, goes on, gives the lock back
    EXPECT_EQ(sem.value(), 1);
    sem_post(sem.s);                   // the slow holder finally posts as well: 2
    EXPECT_EQ(dsGetEeprom(0, &r), 0);  // the next holder takes the surplus back
    EXPECT_EQ(sem.value(), 1);
    EXPECT_EQ(sem_trywait(sem.s), 0);
    EXPECT_NE(sem_trywait(sem.s), 0);  // one holder at a time again
    sem_post(sem.s);
}

TEST(EepromLock, SignalDuringTheWaitOnlyResumesIt) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait sees EINTR
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    RawSem sem;
    EepromReq r = makeReq(0, 8, 0);
    ASSERT_EQ(dsGetEeprom(0, &r), 0);
    ASSERT_EQ(sem_wait(sem.s), 0);  // held: the reader must wait
    std::atomic<bool> done{false};
    double waited = 0;
    std::thread reader([&] {
        waited = secondsOf([&] { dsGetEeprom(0, &r); });
        done = true;
    });
    pthread_t t = reader.native_handle();
    int64_t deadline = plat::monotonicMs() + 3000;
    while (!done && plat::monotonicMs() < deadline) {
        pthread_kill(t, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    EXPECT_GE(waited, 0.85);    // interrupted waits went on to the deadline
    EXPECT_EQ(sem.value(), 1);  // the reader gave back the lock it took over
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
