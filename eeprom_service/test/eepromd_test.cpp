// eepromd's requests on a fake driver and window: the message layout, the
// page split, the checks of a chunk, refusals, and the reply-queue names.
#include "eepromd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/eeprom.h"
#include "platform/clock.h"

namespace {

// The fake driver: records each chunk and, as the chip would, stores it in
// the window, unless told to refuse a chunk or never to finish.
struct FakeDriver {
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    int refuseAt = -1;        // index of the chunk refused
    bool neverLands = false;  // the chip never completes a write
    int lostAt = -1;          // index of the chunk that never completes
    uint8_t* window = nullptr;
};
FakeDriver* gFake = nullptr;

int fakeIoctl(int, unsigned long request, EepromIoReq* io) {
    if (request != EEBURN_IOC_PAGE_WRITE || !io->write) return -1;
    if (int(gFake->chunks.size()) == gFake->refuseAt) {
        errno = EINVAL;
        return -1;
    }
    const bool lost = int(gFake->chunks.size()) == gFake->lostAt;
    gFake->chunks.push_back({io->offset, io->length});
    auto* bytes = reinterpret_cast<uint8_t*>(uintptr_t(io->buffer));
    if (!gFake->neverLands && !lost) std::memcpy(gFake->window + io->offset, bytes, io->length);
    io->length = 0;
    return 0;
}

class Eepromd : public ::testing::Test {
   protected:
    void SetUp() override {
        plat::FakeClock::install();
        window.assign(EEBURN_WINDOW_SIZE, 0);
        image.assign(EEBURN_WINDOW_SIZE, 0xEE);
        for (size_t i = 0; i < window.size(); i++) window[i] = uint8_t(i * 7);
        fake.window = window.data();
        gFake = &fake;
        ctx.window = window.data();
        ctx.image = image.data();
        ctx.driver = {3, fakeIoctl};
    }
    void TearDown() override {
        gFake = nullptr;
        plat::FakeClock::uninstall();
    }
    EepromMsg msg(uint8_t op, uint32_t offset, uint32_t length, uint8_t fill = 0x5A) {
        EepromMsg m{};
        std::strcpy(m.replyQueue, "/client");
        m.op = op;
        m.status = 77;  // shows whether the service set it
        m.offset = offset;
        m.length = length;
        std::memset(m.data, fill, sizeof m.data);
        return m;
    }
    FakeDriver fake;
    std::vector<uint8_t> window, image;
    EepromdContext ctx;
};

TEST(EepromMsgLayout, BytesAsClientsSendThem) {
    EepromMsg m{};
    std::strcpy(m.replyQueue, "/q");
    m.op = 2;
    m.status = 1;
    m.offset = 0x01020304;
    m.length = 10;
    m.data[0] = 0xAB;
    m.data[63] = 0xCD;
    uint8_t raw[96];
    static_assert(sizeof raw == sizeof m);
    std::memcpy(raw, &m, sizeof raw);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 3), std::string("/q\0", 3));
    EXPECT_EQ(raw[20], 2);
    EXPECT_EQ(raw[21], 1);
    uint32_t word;
    std::memcpy(&word, raw + 24, 4);
    EXPECT_EQ(word, 0x01020304u);
    std::memcpy(&word, raw + 28, 4);
    EXPECT_EQ(word, 10u);
    EXPECT_EQ(raw[32], 0xAB);
    EXPECT_EQ(raw[95], 0xCD);
    // Bytes 24-95 are the device library's EepromReq.
    static_assert(sizeof(EepromMsg) - offsetof(EepromMsg, offset) == sizeof(EepromReq));
    EepromReq req;
    std::memcpy(&req, raw + 24, sizeof req);
    EXPECT_EQ(req.offset, m.offset);
    EXPECT_EQ(req.length, m.length);
    EXPECT_EQ(0, std::memcmp(req.data, m.data, sizeof req.data));
}

TEST_F(Eepromd, ReadCopiesTheWindow) {
    EepromMsg m = msg(kEepromOpRead, 1536, 16);
    EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
    EXPECT_EQ(m.status, kEepromStatusDone);
    EXPECT_EQ(0, std::memcmp(m.data, window.data() + 1536, 16));
    EXPECT_EQ(m.data[16], 0x5A);  // the rest of the field as sent
    EXPECT_TRUE(fake.chunks.empty());
}

TEST_F(Eepromd, WriteSplitsAtPagesAndRefreshesTheImage) {
    EepromMsg m = msg(kEepromOpWrite, 60, 10);
    for (int i = 0; i < 10; i++) m.data[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
    EXPECT_EQ(m.status, kEepromStatusDone);
    using C = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(fake.chunks, (std::vector<C>{{60, 4}, {64, 6}}));
    EXPECT_EQ(window[60], 0xA0);
    EXPECT_EQ(window[69], 0xA9);
    EXPECT_EQ(image, window);
    // The request's bytes are its own again after the driver's read-back.
    EXPECT_EQ(m.data[0], 0xA0);
}

TEST_F(Eepromd, RequestsThatAreNotExecuted) {
    struct Case {
        const char* name;
        uint8_t op;
        uint32_t offset, length;
        uint8_t wantStatus;
    } cases[] = {
        {"read of 65", kEepromOpRead, 0, 65, kEepromStatusReadFailed},
        {"write of 65", kEepromOpWrite, 0, 65, kEepromStatusWriteFailed},
        {"read past the end", kEepromOpRead, 8190, 3, kEepromStatusReadFailed},
        {"write past the end", kEepromOpWrite, 8190, 3, kEepromStatusWriteFailed},
        {"read beyond the window", kEepromOpRead, 8192, 0, kEepromStatusReadFailed},
        {"offset that wraps", kEepromOpWrite, 0xFFFFFFF0u, 32, kEepromStatusWriteFailed},
        {"op 3", 3, 0, 4, 77},
        {"op 0", 0, 0, 4, 77},
    };
    for (const Case& c : cases) {
        EepromMsg m = msg(c.op, c.offset, c.length);
        EepromMsg sent = m;
        EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
        EXPECT_EQ(m.status, c.wantStatus) << c.name;
        sent.status = c.wantStatus;
        EXPECT_EQ(0, std::memcmp(&m, &sent, sizeof m)) << c.name;  // no data, nothing else
    }
    EXPECT_TRUE(fake.chunks.empty());
    EXPECT_EQ(image, std::vector<uint8_t>(EEBURN_WINDOW_SIZE, 0xEE));
}

TEST_F(Eepromd, ZeroLengthSucceedsWithoutTheDriver) {
    for (uint8_t op : {kEepromOpRead, kEepromOpWrite}) {
        EepromMsg m = msg(op, 100, 0);
        EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
        EXPECT_EQ(m.status, kEepromStatusDone);
    }
    EXPECT_TRUE(fake.chunks.empty());
}

TEST_F(Eepromd, FailedChunks) {
    // Refused by the driver: the answer says so and nothing more is written.
    fake.refuseAt = 0;
    EepromMsg m = msg(kEepromOpWrite, 60, 10);
    EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
    EXPECT_EQ(m.status, kEepromStatusWriteFailed);
    EXPECT_TRUE(fake.chunks.empty());

    // A chip that never completes: every chunk is tried, none is seen.
    fake.refuseAt = -1;
    fake.neverLands = true;
    m = msg(kEepromOpWrite, 60, 10);
    EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
    EXPECT_EQ(m.status, kEepromStatusWriteFailed);
    EXPECT_EQ(fake.chunks.size(), 2u);
    EXPECT_EQ(image, window);  // refreshed all the same

    // Only the last byte of a chunk is looked at.
    fake.neverLands = false;
    fake.chunks.clear();
    m = msg(kEepromOpWrite, 128, 2, 0);
    m.data[1] = window[129];  // already there: the chunk passes the check
    fake.neverLands = true;
    EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
    EXPECT_EQ(m.status, kEepromStatusDone);
}

// A write that fails after its first chunk was written leaves that chunk
// in the EEPROM: the image shows it, as readers of the image must see what
// the EEPROM holds.
TEST_F(Eepromd, WriteThatFailsPartWayRefreshesTheImage) {
    const struct {
        const char* name;
        int refuseAt, lostAt;
    } cases[] = {
        {"second chunk refused", 1, -1},
        {"second chunk never completes", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.chunks.clear();
        fake.refuseAt = c.refuseAt;
        fake.lostAt = c.lostAt;
        std::fill(image.begin(), image.end(), 0xEE);
        EepromMsg m = msg(kEepromOpWrite, 60, 10, 0xC3);
        EXPECT_EQ(eeprom_rd_wr(&ctx, &m), 0);
        EXPECT_EQ(m.status, kEepromStatusWriteFailed);
        EXPECT_EQ(window[63], 0xC3);  // the first chunk landed
        EXPECT_EQ(image, window);
    }
}

TEST(EepromdReplyName, Rule) {
    const std::pair<std::string, bool> cases[] = {
        {"/client-1", true},
        {"/", true},
        {"/abcdefghijklmnopqr", true},  // 19 characters and the end
        {"client-1", false},
        {"", false},
        {"/a/b", false},
        {"//", false},
        {"/../x", false},
    };
    for (const auto& [name, want] : cases) {
        char field[kEepromdReplyNameSize] = {};
        std::memcpy(field, name.data(), name.size());
        EXPECT_EQ(replyNameValid(field), want) << name;
    }
    // Twenty characters without an end: not read past the field.
    char full[kEepromdReplyNameSize];
    std::memset(full, 'a', sizeof full);
    full[0] = '/';
    EXPECT_FALSE(replyNameValid(full));
}

}  // namespace
