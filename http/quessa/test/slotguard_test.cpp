// Who takes a slot's guard: every reader of a slot entry but the slot
// monitor copies it under the shared guard, so it waits while the monitor
// holds the guard to change the entry; a slot command holds the guard for
// the copy of its table only, never across the round trip to the server.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "cardcache.h"
#include "device/chassis.h"
#include "httpd.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "pagetest.h"
#include "pagewriters.h"
#include "platform/root.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSlot = 3;
constexpr size_t kAreaSize = 2352;  // one slot's area of the value cache

class SlotGuard : public ::testing::Test {
   protected:
    void SetUp() override {
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        std::memset(&http_sysinfo, 0, sizeof http_sysinfo);
        for (int s = 1; s <= 4; s++) setBe32(http_sysinfo.slot[s - 1].cardType, 255);
        std::memset(tables, 0, sizeof tables);
        arrAttrCli = tables;
    }
    AttrCliTable tables[4];
};

TEST_F(SlotGuard, ReadersOfAnEntryWaitWhileTheMonitorChangesIt) {
    const struct {
        const char* reader;
        uint32_t inserted;  // the card type the monitor puts in
        std::function<long()> read;
        long seen;
    } cases[] = {
        {"carrier hub", kCardTypeHubProxy8,
         [] { return long(http_carrierHub(&http_sysinfo, kSlot)); }, 1},
        {"hub chassis slot", kCardTypeHubProxy8,
         [] { return long(http_hubChassisSlot(&http_sysinfo, 5)); }, kSlot},
        {"cache field", 5,
         [] {
             const AttrCli gain = pagetest::row("GainOffset", 0, 1);
             ShmField f;
             return http_shmValueLocate(&gain, kSlot, &f) ? long(f.offset) : -1L;
         },
         long(kSlot * kAreaSize + 1284)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        setBe32(http_sysinfo.slot[kSlot - 1].cardType, 255);
        std::future<long> read;
        {
            std::unique_lock<std::shared_mutex> writing(slotTableGuard(kSlot));
            read = std::async(std::launch::async, c.read);
            EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
            setBe32(http_sysinfo.slot[kSlot - 1].cardType, c.inserted);
        }
        EXPECT_EQ(read.get(), c.seen);
    }
}

// A page writer or alarm evaluation that saw the slot empty or unknown
// empties its table later, under the guard; by then the monitor may have
// put a card in and loaded its table, which must stay.
TEST_F(SlotGuard, AnEmptySlotsTableIsEmptiedOnlyWhileTheSlotIsStillEmpty) {
    const struct {
        uint32_t seen, now;  // the type the caller saw, the type at the emptying
        int rows;
    } cases[] = {
        {kCardTypeEmpty, kCardTypeEmpty, 0},
        {kCardTypeUnknown, kCardTypeUnknown, 0},
        {kCardTypeEmpty, kCardTypeUnknown, 0},
        {kCardTypeEmpty, 5, 1},
        {kCardTypeUnknown, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seen) + " then " + std::to_string(c.now));
        tables[kSlot - 1].attr[0] = pagetest::row("Gain", 0, 2);
        tables[kSlot - 1].count = 1;
        setBe32(http_sysinfo.slot[kSlot - 1].cardType, c.seen);
        ASSERT_EQ(http_slotCardType(kSlot), c.seen);  // the caller's look
        {
            // The monitor between the look and the emptying.
            std::unique_lock<std::shared_mutex> writing(slotTableGuard(kSlot));
            setBe32(http_sysinfo.slot[kSlot - 1].cardType, c.now);
        }
        http_emptySlotTable(kSlot);
        EXPECT_EQ(http_slotTableCopy(kSlot)->count, c.rows);
    }
}

// Plays the server for one request: notes whether the slot's guard was
// free while the request was out, and answers it.
class OneRequestServer {
   public:
    explicit OneRequestServer(const char* value) : value_(value) {
        std::filesystem::create_directories(plat::rootPath("/tmp"));
        std::ofstream(plat::rootPath(kServerKeyFile)).put('\0');
        queue_ = msgget(ZVkeyOf(kServerKeyFile), IPC_CREAT | 0600);
        if (queue_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~OneRequestServer() {
        if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);  // ends a receive still waiting
        if (thread_.joinable()) thread_.join();
    }
    bool ready() const { return queue_ >= 0; }
    // Whether a request came and the guard of its slot was free then.
    std::future<bool> guardFree() { return guardFree_.get_future(); }

   private:
    void serve() {
        CommMsg msg;
        if (msgrcv(queue_, &msg, sizeof msg.text, 0, 0) < 0) return;
        ReqStruct req;
        if (parseRequestStr(msg.text, &req) != 0) {
            guardFree_.set_value(false);
            return;
        }
        std::shared_mutex& guard = slotTableGuard(req.slot);
        const bool free = guard.try_lock();
        if (free) guard.unlock();
        guardFree_.set_value(free);
        std::lock_guard<std::recursive_mutex> lock(commMutex());
        NotifyStruct n;
        initNotifyStruct(&n, &req);
        std::snprintf(n.value, sizeof n.value, "%s", value_);
        CommMsg answer = {MSG_TYPE_REQUEST, {}};
        std::snprintf(answer.text, sizeof answer.text, "%s", createResponseStr(&n));
        insertMsgToQue(&answer);
    }
    const char* value_;
    int queue_ = -1;
    std::thread thread_;
    std::promise<bool> guardFree_;
};

TEST_F(SlotGuard, ASlotCommandHoldsNoGuardAcrossTheRoundTrip) {
    if (::unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no IPC namespace";
    initMsgQue();
    tables[kSlot - 1].attr[0] = pagetest::row("Gain", 0, 2);
    tables[kSlot - 1].count = 1;
    OneRequestServer server("12.5");
    ASSERT_TRUE(server.ready());
    std::future<bool> guardFree = server.guardFree();
    UserEntry admin{};
    std::strcpy(admin.name, "admin");
    setBe32(admin.permission, 14);
    char line[kLineMax] = "Gain 2";
    EXPECT_EQ(http_processSlotCmd(line, &http_sysinfo, kSlot, &admin), 0);
    EXPECT_STREQ(line, "12.5");
    ASSERT_EQ(guardFree.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(guardFree.get());
}

}  // namespace
